// A window's X background: the X server paints it itself, when the window
// maps and wherever it is exposed, before the toolkit has drawn anything. A
// window whose background is its own picture therefore never shows an
// empty frame. Nothing happens on other displays (there the compositor shows
// only what the toolkit drew).
#pragma once
#include <gtk/gtk.h>

#include <functional>

namespace kp::shell::gtk {

// Draws the window's picture as its background: `draw` gets a context in
// the window's (logical) pixels, `width` x `height` of them, the size the
// window has (or is about to have) on the screen.
void setBackgroundPicture(GtkWindow* window, int width, int height, const std::function<void(cairo_t*)>& draw);

// Back to no background, as the toolkit makes its windows.
void clearBackground(GtkWindow* window);

}  // namespace kp::shell::gtk
