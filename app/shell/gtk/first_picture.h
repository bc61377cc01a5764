// A host window's first picture. WebKit paints a page only while its view is
// on screen, so a window shown when its page is ready would show an empty
// frame until the page's first frame arrives (a tenth of a second or more).
// So the hidden page is photographed first (WebKit draws snapshots of hidden
// pages too): the X server paints that picture as the window's background the
// moment the window maps, and the view draws it beneath its own content until
// the page has put a frame of its own on screen.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace kp::shell::gtk {

// Shows `window` (which holds `view`) with its page's picture, then calls
// `shown`. Without a picture in time (a hung page, a dead web process) it
// shows the window anyway.
void showWithFirstPicture(GtkWindow* window, WebKitWebView* view, std::function<void()> shown);

}  // namespace kp::shell::gtk
