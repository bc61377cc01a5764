// The application's icon, drawn from the picture built into the executable.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace kp::shell::gtk {

// The icon at `size` pixels square; null when the picture cannot be drawn
// (the window then keeps the toolkit's default).
GdkPixbuf* appIcon(int size);

// The icon as a PNG file in the data folder, for the tray host (which reads
// icons by file name). Empty when it cannot be written.
std::string iconFile(const std::string& dataFolder);

}  // namespace kp::shell::gtk
