#!/usr/bin/env bash
# Draws the page's two waiting pictures and writes them into page/:
#   flight.webp  a paper plane bobbing along with its dashed trail, 288 x 288 with
#                alpha, 108 frames of 20 ms, looping forever;
#   mascot.svg   the same plane resting on a cloud, 216 x 216, blues only.
# The frames are drawn as SVG by the Python below, rendered by rsvg-convert
# (librsvg2-bin) and assembled by img2webp (webp). The output depends only on
# this script and those tools, so running it again gives the same bytes.
set -euo pipefail
export LC_ALL=C  # name order of the frame globs is frame order

root=$(cd "$(dirname "$0")/.." && pwd)
for tool in rsvg-convert img2webp webpmux; do
  command -v "$tool" >/dev/null || { echo "make-pictures: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || { echo "make-pictures: python3 is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$work" <<'PY'
import math
import os
import sys

out = sys.argv[1]
FRAMES = 108

def num(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("", "-0") else s

# The plane, nose along +x around the origin; both pictures draw these paths.
# Back to front: the keel, the near wing, the far wing and its crease.
PLANE = """\
<path d="M62,-4 L-28,6 L-20,36Z" fill="#1E63D6"/>
<path d="M62,-4 L-54,34 L-28,6Z" fill="url(#near)"/>
<path d="M62,-4 L-52,-42 L-28,6Z" fill="url(#far)"/>
<path d="M56,-3 L-30,-22" fill="none" stroke="#BFDBFE" stroke-width="2" stroke-linecap="round"/>"""
PLANE_STROKE = 'stroke="#1E40AF" stroke-width="2.4" stroke-linejoin="round"'
TAIL = (-36, 8)  # where the trail leaves the plane

WING_GRADIENTS = """\
<linearGradient id="far" x1="0" y1="-42" x2="0" y2="6" gradientUnits="userSpaceOnUse">
<stop offset="0" stop-color="#F5F9FF"/>
<stop offset="1" stop-color="#C7DDFD"/>
</linearGradient>
<linearGradient id="near" x1="0" y1="0" x2="0" y2="34" gradientUnits="userSpaceOnUse">
<stop offset="0" stop-color="#60A5FA"/>
<stop offset="1" stop-color="#3B82F6"/>
</linearGradient>"""

def indent(text, pad):
    return "\n".join(pad + line for line in text.splitlines())

def sparkle(x, y, r):
    q = r * 0.28
    p = [(x, y - r), (x + q, y - q), (x + r, y), (x + q, y + q), (x, y + r),
         (x - q, y + q), (x - r, y), (x - q, y - q), (x, y - r)]
    d = f"M{num(p[0][0])},{num(p[0][1])}"
    for i in range(1, 9, 2):
        d += f" Q{num(p[i][0])},{num(p[i][1])} {num(p[i + 1][0])},{num(p[i + 1][1])}"
    return d + "Z"

# ---- the animation, in a 288 x 288 canvas -------------------------------------

SCALE = 1.12
BASE_X, BASE_Y = 160, 136

def pose(f):
    # A small figure of eight around the base point; the nose lifts while climbing.
    t = 2 * math.pi * f / FRAMES
    return (BASE_X + 5 * math.sin(2 * t),
            BASE_Y - 9 * math.sin(t),
            -12 - 4 * math.cos(t))

def at(f, lx, ly):
    x, y, r = pose(f)
    c, s = math.cos(math.radians(r)), math.sin(math.radians(r))
    return x + SCALE * (lx * c - ly * s), y + SCALE * (lx * s + ly * c)

# The trail is where the tail was LAG frames ago, carried back by the wind at
# SPEED px a frame. Dashes are fixed spans of emission time, one every DASH frames,
# so they stream away from the plane; 108 is a multiple of DASH, so the loop is seamless.
SPEED, DASH, LAG_MIN, LAG_MAX = 2.0, 12, 3, 60

def trail(f):
    lines = []
    first = math.floor((f - LAG_MAX) / DASH) - 1
    for k in range(first, first + LAG_MAX // DASH + 3):
        lo = max(f - (k * DASH + DASH / 2), LAG_MIN)
        hi = min(f - k * DASH, LAG_MAX)
        if hi <= lo:
            continue
        pts = []
        for i in range(7):
            lag = lo + (hi - lo) * i / 6
            x, y = at(f - lag, *TAIL)
            pts.append(f"{num(x - SPEED * lag)},{num(y)}")
        age = ((lo + hi) / 2 - LAG_MIN) / (LAG_MAX - LAG_MIN)
        alpha = min(1.0, age * (LAG_MAX - LAG_MIN) / 6) * (1 - age) ** 0.8
        width = 6.5 - 3.5 * age
        lines.append(f'<polyline points="{" ".join(pts)}" fill="none" stroke="#60A5FA" '
                     f'stroke-width="{num(width)}" stroke-linecap="round" stroke-linejoin="round" '
                     f'opacity="{num(alpha)}"/>')
    return lines

def cloud(x, y, s, alpha):
    return (f'<g transform="translate({num(x)} {num(y)}) scale({num(s)})" fill="#F5F9FF" opacity="{num(alpha)}">'
            '<rect x="-34" y="-8" width="68" height="16" rx="8"/>'
            '<circle cx="-12" cy="-8" r="13"/><circle cx="10" cy="-12" r="16"/><circle cx="26" cy="-2" r="9"/></g>')

# Far clouds and sparkles drift slower than the trail; each fades in and out
# once a loop, at its own phase, so there is no jump where the loop closes.
CLOUDS = [(96, 92, 1.0, 0.0), (210, 206, 0.8, 0.36), (92, 200, 0.7, 0.7)]
SPARKLES = [(222, 84, 7, 0.1, "#3B82F6"), (74, 150, 5, 0.45, "#60A5FA"),
            (196, 236, 6, 0.75, "#3B82F6"), (128, 64, 4, 0.6, "#93C5FD")]

def frame(f):
    sky = []
    for x, y, s, phase in CLOUDS:
        u = (f / FRAMES + phase) % 1
        sky.append(cloud(x + 36 - 72 * u, y, s, math.sin(math.pi * u) ** 2))
    for x, y, r, phase, colour in SPARKLES:
        u = (f / FRAMES + phase) % 1
        k = math.sin(math.pi * u) ** 3
        sky.append(f'<path d="{sparkle(x - 30 * u, y, r * (0.3 + 0.7 * k))}" fill="{colour}" opacity="{num(k)}"/>')
    x, y, r = pose(f)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="288" height="288" viewBox="0 0 288 288">
<defs>
<linearGradient id="disc" x1="0" y1="24" x2="0" y2="264" gradientUnits="userSpaceOnUse">
<stop offset="0" stop-color="#EAF2FF"/>
<stop offset="1" stop-color="#D6E6FD"/>
</linearGradient>
{WING_GRADIENTS}
<clipPath id="round"><circle cx="144" cy="144" r="120"/></clipPath>
</defs>
<circle cx="144" cy="144" r="120" fill="url(#disc)"/>
<g clip-path="url(#round)">
{chr(10).join(sky + trail(f))}
</g>
<g transform="translate({num(x)} {num(y)}) rotate({num(r)}) scale({num(SCALE)})" {PLANE_STROKE}>
{PLANE}
</g>
</svg>
"""

for f in range(FRAMES):
    with open(os.path.join(out, f"frame-{f:03d}.svg"), "w", encoding="utf-8") as fh:
        fh.write(frame(f))

# ---- the still picture, in a 216 x 216 canvas ---------------------------------

MASCOT = f"""<svg xmlns="http://www.w3.org/2000/svg" width="216" height="216" viewBox="0 0 216 216">
  <defs>
    <linearGradient id="disc" x1="0" y1="18" x2="0" y2="198" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#EAF2FF"/>
      <stop offset="1" stop-color="#D6E6FD"/>
    </linearGradient>
{indent(WING_GRADIENTS, "    ")}
    <clipPath id="round">
      <circle cx="108" cy="108" r="90"/>
    </clipPath>
  </defs>
  <circle cx="108" cy="108" r="90" fill="url(#disc)"/>
  <g clip-path="url(#round)">
    <g fill="#F5F9FF" opacity="0.8">
      <rect x="42" y="58" width="44" height="11" rx="5.5"/>
      <circle cx="56" cy="58" r="9"/>
      <circle cx="70" cy="55" r="11"/>
    </g>
    <path d="M16,140 C36,140 50,130 58,118 C66,106 74,92 62,90 C50,88 44,102 54,112 C62,120 76,122 90,120"
          fill="none" stroke="#60A5FA" stroke-width="3.4" stroke-linecap="round" stroke-dasharray="7 7"/>
    <g fill="#F5F9FF">
      <rect x="66" y="142" width="100" height="24" rx="12"/>
      <circle cx="92" cy="142" r="17"/>
      <circle cx="124" cy="136" r="22"/>
      <circle cx="152" cy="148" r="13"/>
    </g>
  </g>
  <g transform="translate(122 112) rotate(-2) scale(0.84)" {PLANE_STROKE}>
{indent(PLANE, "    ")}
  </g>
  <path d="{sparkle(170, 64, 6)}" fill="#3B82F6"/>
  <path d="{sparkle(150, 43, 3)}" fill="#93C5FD"/>
  <path d="{sparkle(46, 153, 3)}" fill="#60A5FA"/>
</svg>
"""

with open(os.path.join(out, "mascot.svg"), "w", encoding="utf-8") as fh:
    fh.write(MASCOT)
PY

for svg in "$work"/frame-*.svg; do
  rsvg-convert --width 288 --height 288 --format png --output "${svg%.svg}.png" "$svg"
done

# Lossy colour with lossless alpha keeps the edges crisp at about a third of the
# lossless size.
frames=("$work"/frame-*.png)
[ "${#frames[@]}" -eq 108 ] || { echo "make-pictures: expected 108 frames, drew ${#frames[@]}" >&2; exit 1; }
log=$(img2webp -loop 0 -lossy -q 75 -m 6 -d 20 "${frames[@]}" -o "$work/anim.webp" 2>&1) || { echo "$log" >&2; exit 1; }
# img2webp records an opaque white background; a transparent picture wants a clear one.
log=$(webpmux -set bgcolor 0,255,255,255 "$work/anim.webp" -o "$work/flight.webp" 2>&1) || { echo "$log" >&2; exit 1; }

mkdir -p "$root/page"
cp "$work/flight.webp" "$root/page/flight.webp"
cp "$work/mascot.svg" "$root/page/mascot.svg"
echo "make-pictures: wrote page/flight.webp ($(stat -c %s "$root/page/flight.webp") bytes) and page/mascot.svg"
