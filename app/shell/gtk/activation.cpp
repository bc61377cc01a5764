#include "shell/gtk/activation.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace kp::shell::gtk {

void raiseWithToken(const std::string& token, const std::function<void()>& raise) {
    GdkDisplay* display = gdk_display_get_default();
    if (token.empty() || !display) {
        raise();
        return;
    }
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        // The next focus request (the present) activates with it.
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        raise();
        return;
    }
#endif
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        // Its "_TIME" part becomes the user time the window is presented with.
        gdk_x11_display_set_startup_notification_id(display, token.c_str());
        raise();
        gdk_notify_startup_complete_with_id(token.c_str());
        return;
    }
#endif
    raise();
}

}  // namespace kp::shell::gtk
