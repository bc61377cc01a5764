#!/usr/bin/env bash
# Draws the application icon for Windows, resources/kitepost.ico, from the
# page's own picture page/mascot.svg (the plane resting on its cloud, which
# the GTK host draws for its window and tray icon too): 16 to 64 pixels as
# 32-bit images with alpha, 256 pixels as PNG, the forms the window, the tray
# and Explorer pick from. The output depends only on the picture and GdkPixbuf's
# SVG loader (librsvg2-common, python3-gi), so running it again gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || { echo "make-icon: python3 is missing" >&2; exit 1; }

"$python" - "$root/page/mascot.svg" "$root/resources/kitepost.ico" <<'PY'
import struct
import sys

import gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf

svg, out = sys.argv[1], sys.argv[2]
SIZES = [16, 20, 24, 32, 40, 48, 64, 256]

def pixels(size):
    p = GdkPixbuf.Pixbuf.new_from_file_at_size(svg, size, size)
    assert p.get_width() == size and p.get_height() == size and p.get_n_channels() == 4
    return p

def dib(p):
    # BITMAPINFOHEADER, then the colour rows bottom-up as BGRA, then the mask
    # (all clear: the alpha channel says what shows).
    size, stride, data = p.get_width(), p.get_rowstride(), p.get_pixels()
    rows = []
    for y in reversed(range(size)):
        row = data[y * stride:y * stride + size * 4]
        rows.append(b''.join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, size * 4, 4)))
    colour = b''.join(rows)
    mask = bytes(((size + 31) // 32 * 4) * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask

images = []
for size in SIZES:
    p = pixels(size)
    images.append(p.save_to_bufferv('png', [], [])[1] if size >= 256 else dib(p))

body = struct.pack('<HHH', 0, 1, len(SIZES))
offset = 6 + 16 * len(SIZES)
for size, image in zip(SIZES, images):
    side = 0 if size >= 256 else size
    body += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(out, 'wb') as f:
    f.write(body + b''.join(images))
PY
echo "wrote resources/kitepost.ico"
