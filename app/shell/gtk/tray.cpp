#include "shell/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

namespace kp::shell::gtk {

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";

// AppIndicator makes a GtkStatusIcon when no watcher is there; this subclass
// keeps hold of it, so whether it is embedded in an XEmbed tray can be asked.
struct KpIndicator {
    AppIndicator parent;
};
struct KpIndicatorClass {
    AppIndicatorClass parent;
};
G_DEFINE_TYPE(KpIndicator, kp_indicator, APP_INDICATOR_TYPE)

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* keepFallback(AppIndicator* self) {
    GtkStatusIcon* icon = APP_INDICATOR_CLASS(kp_indicator_parent_class)->fallback(self);
    g_object_set_data(G_OBJECT(self), "kp-fallback", icon);
    return icon;
}
void dropFallback(AppIndicator* self, GtkStatusIcon* icon) {
    g_object_set_data(G_OBJECT(self), "kp-fallback", nullptr);
    APP_INDICATOR_CLASS(kp_indicator_parent_class)->unfallback(self, icon);
}
bool fallbackEmbedded(GObject* indicator) {
    auto* icon = static_cast<GtkStatusIcon*>(g_object_get_data(indicator, "kp-fallback"));
    return icon && gtk_status_icon_is_embedded(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void kp_indicator_class_init(KpIndicatorClass* klass) {
    AppIndicatorClass* base = APP_INDICATOR_CLASS(klass);
    base->fallback = keepFallback;
    base->unfallback = dropFallback;
}
void kp_indicator_init(KpIndicator*) {}

void onItem(GtkMenuItem*, gpointer action) { (*static_cast<std::function<void()>*>(action))(); }

bool connected(GObject* indicator) {
    gboolean c = FALSE;
    g_object_get(indicator, "connected", &c, nullptr);
    return c;
}

}  // namespace

Tray::Tray(const std::string& iconPath, std::function<void()> open, std::function<void()> quit)
    : open_(std::move(open)), quit_(std::move(quit)) {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    GtkWidget* openItem = gtk_menu_item_new_with_label("kitepost 열기");
    GtkWidget* quitItem = gtk_menu_item_new_with_label("완전히 종료");
    g_signal_connect(openItem, "activate", G_CALLBACK(onItem), &open_);
    g_signal_connect(quitItem, "activate", G_CALLBACK(onItem), &quit_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), openItem);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quitItem);
    gtk_widget_show_all(menu_);

    indicator_ = G_OBJECT(g_object_new(kp_indicator_get_type(), "id", "kitepost", "category", "ApplicationStatus",
                                       "icon-name", iconPath.c_str(), nullptr));
    auto* ind = reinterpret_cast<AppIndicator*>(indicator_);
    app_indicator_set_title(ind, "kitepost");
    app_indicator_set_menu(ind, GTK_MENU(menu_));
    // The host's primary action where it offers one (a middle click on most).
    app_indicator_set_secondary_activate_target(ind, openItem);

    cancel_ = g_cancellable_new();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_) {
        subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, watcherName, nullptr, watcherPath, nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, onWatcherSignal, this, nullptr);
    }
    add();
}

Tray::~Tray() {
    remove();
    g_cancellable_cancel(cancel_);
    if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_clear_object(&bus_);
    g_clear_object(&cancel_);
    g_clear_object(&indicator_);
    g_clear_object(&menu_);
}

bool Tray::add() {
    if (removed_) return false;
    auto* ind = reinterpret_cast<AppIndicator*>(indicator_);
    if (app_indicator_get_status(ind) != APP_INDICATOR_STATUS_ACTIVE)
        app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
    askWatcher();
    return shown();
}

bool Tray::shown() const {
    if (removed_) return false;
    return (hostRegistered_ && connected(indicator_)) || fallbackEmbedded(indicator_);
}

void Tray::remove() {
    if (removed_) return;
    removed_ = true;
    app_indicator_set_status(reinterpret_cast<AppIndicator*>(indicator_), APP_INDICATOR_STATUS_PASSIVE);
}

void Tray::askWatcher() {
    if (!bus_) return;
    g_dbus_connection_call(bus_, watcherName, watcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", watcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancel_, onWatcherAnswer,
                           this);
}

void Tray::onWatcherAnswer(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the tray is gone
    }
    auto* tray = static_cast<Tray*>(self);
    bool registered = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) registered = g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    tray->hostRegistered_ = registered;
}

void Tray::onWatcherSignal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                           gpointer self) {
    static_cast<Tray*>(self)->askWatcher();  // a host came or went
}

}  // namespace kp::shell::gtk
