#include "shell/gtk/web_context.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace kp::shell::gtk {

namespace {
gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // handled: no menu
}

// Dark as the page's system setting sees it: the toolkit's preference or a
// dark theme.
bool systemPrefersDark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
    bool dark = prefer || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return dark;
}

void setFeature(WebKitSettings* settings, const char* identifier, gboolean enabled) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        if (std::strcmp(webkit_feature_get_identifier(f), identifier) == 0)
            webkit_settings_set_feature_enabled(settings, f, enabled);
    }
    webkit_feature_list_unref(all);
}
}  // namespace

bool developerMode() {
    const char* v = std::getenv("KITEPOST_DEVELOPER");
    return v && std::strcmp(v, "1") == 0;
}

WebKitWebContext* webContext(const std::string& dataFolder) {
    static WebKitWebContext* context = [&] {
        std::string base = files::join(dataFolder, "WebView");
        (void)files::makeDirs(base);
        std::string cache = files::join(base, "Cache");
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return c;
    }();
    return context;
}

WebKitWebView* newWebView(const std::string& dataFolder, WebKitUserContentManager* content) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(dataFolder),
                                              "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Hidden windows keep running the page's timers at full rate: the page
    // of a window in the tray still refreshes and announces arrivals.
    setFeature(settings, "HiddenPageDOMTimerThrottling", FALSE);
    setFeature(settings, "HiddenPageDOMTimerThrottlingAutoIncreases", FALSE);
    // The page's canvas colour: a frame drawn before the page's own never
    // flashes a colour the page does not have.
    GdkRGBA canvas = systemPrefersDark() ? GdkRGBA{0x0e / 255.0, 0x15 / 255.0, 0x1f / 255.0, 1.0}
                                         : GdkRGBA{0xf7 / 255.0, 0xf9 / 255.0, 0xfc / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &canvas);
    bool developer = developerMode();
    webkit_settings_set_enable_developer_extras(settings, developer);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    if (!developer) g_signal_connect(view, "context-menu", G_CALLBACK(noContextMenu), nullptr);
    return view;
}

}  // namespace kp::shell::gtk
