// The notification-area icon (a StatusNotifierItem through AppIndicator) with
// its menu "kitepost 열기" / "완전히 종료".
//
// AppIndicator's "connected" only says a watcher exists. The icon counts as
// shown when the watcher reports a host that draws items, or when the XEmbed
// fallback icon is embedded in a tray; otherwise closing the main window
// minimizes it instead of hiding it.
#pragma once
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace kp::shell::gtk {

class Tray {
public:
    Tray(const std::string& iconPath, std::function<void()> open, std::function<void()> quit);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Makes sure the icon is offered and asks the watcher again, without
    // waiting; returns whether the icon is shown as far as known now.
    bool add();
    bool shown() const;
    // Takes the icon away (at the end).
    void remove();

    bool exiting = false;  // the user chose to end the application; never cleared

private:
    void askWatcher();
    static void onWatcherAnswer(GObject* source, GAsyncResult* result, gpointer self);
    static void onWatcherSignal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                gpointer self);

    GObject* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancel_ = nullptr;
    guint subscription_ = 0;
    bool hostRegistered_ = false;
    bool removed_ = false;
    std::function<void()> open_, quit_;
};

}  // namespace kp::shell::gtk
