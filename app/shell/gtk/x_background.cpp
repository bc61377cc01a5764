#include "shell/gtk/x_background.h"

#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#endif

namespace kp::shell::gtk {

void setBackgroundPicture(GtkWindow* window, int width, int height, const std::function<void(cairo_t*)>& draw) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int scale = gdk_window_get_scale_factor(gdk);
    width *= scale;
    height *= scale;
    if (width <= 0 || height <= 0) return;
    GdkVisual* visual = gdk_window_get_visual(gdk);
    gdk_x11_display_error_trap_push(display);
    Pixmap pixmap = XCreatePixmap(x, GDK_WINDOW_XID(gdk), width, height, gdk_visual_get_depth(visual));
    cairo_surface_t* target = cairo_xlib_surface_create(x, pixmap, gdk_x11_visual_get_xvisual(visual), width, height);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    XSetWindowBackgroundPixmap(x, GDK_WINDOW_XID(gdk), pixmap);
    XFreePixmap(x, pixmap);  // the window keeps it while it is its background
    gdk_x11_display_error_trap_pop_ignored(display);
#else
    (void)window;
    (void)width;
    (void)height;
    (void)draw;
#endif
}

void clearBackground(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    XSetWindowBackgroundPixmap(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), None);
    gdk_x11_display_error_trap_pop_ignored(display);
#else
    (void)window;
#endif
}

}  // namespace kp::shell::gtk
