// The screen as the placement arithmetic sees it: monitors in device pixels
// (GDK's coordinates times the monitor's scale), each at the desktop's one
// DPI: 96 x scale x (text DPI / 96), as the web views zoom their pages.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/layout.h"

namespace kp::shell::gtk {

struct Screen {
    std::vector<Monitor> monitors;
    int primary = 0;
    int scale = 1;  // GDK's window scale: device pixels per GDK pixel
};

Screen screenOf(GdkDisplay* display);

// The DPI a window's layout is in (see above).
int dpiFor(GtkWidget* widget);

// Saves the window's layout when it is a normal visible window (neither
// maximized nor minimized).
void captureLayout(GtkWindow* window, const std::string& layoutPath);

// Moves and sizes a window to a placement (device pixels). On pure Wayland
// the compositor places windows: the move does nothing, only sizes are kept.
void place(GtkWindow* window, const Placement& p, int scale);

}  // namespace kp::shell::gtk
