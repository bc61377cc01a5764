#include "shell/gtk/screen.h"

namespace kp::shell::gtk {

namespace {
Rect deviceRect(const GdkRectangle& r, int scale) {
    return {r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
}

// The text resolution the desktop set (its Xft/DPI), which WebKit zooms
// pages by; 96 when none is set.
double textDpi(GdkScreen* screen) { return screen ? gdk_screen_get_resolution(screen) : 96; }
}  // namespace

int dpiFor(GtkWidget* widget) {
    return dpiOf(gtk_widget_get_scale_factor(widget), textDpi(gtk_widget_get_screen(widget)));
}

Screen screenOf(GdkDisplay* display) {
    Screen screen;
    double text = textDpi(gdk_display_get_default_screen(display));
    int n = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < n; i++) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        int scale = gdk_monitor_get_scale_factor(m);
        if (scale < 1) scale = 1;
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(m, &geometry);
        gdk_monitor_get_workarea(m, &work);
        if (m == primary) screen.primary = i;
        if (i == 0 || m == primary) screen.scale = scale;
        screen.monitors.push_back({deviceRect(geometry, scale), deviceRect(work, scale), dpiOf(scale, text)});
    }
    return screen;
}

void captureLayout(GtkWindow* window, const std::string& layoutPath) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !gtk_widget_get_visible(widget) || !gdk_window_is_visible(gdk)) return;
    GdkWindowState state = gdk_window_get_state(gdk);
    if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN |
                 GDK_WINDOW_STATE_WITHDRAWN))
        return;
    int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    if (width <= 0 || height <= 0) return;
    saveLayout(layoutPath, width * scale, height * scale, dpiFor(widget), {x * scale, y * scale});
}

void place(GtkWindow* window, const Placement& p, int scale) {
    if (scale < 1) scale = 1;
    gtk_window_set_default_size(window, p.width / scale, p.height / scale);
    gtk_window_resize(window, p.width / scale, p.height / scale);
    gtk_window_move(window, p.x / scale, p.y / scale);
}

}  // namespace kp::shell::gtk
