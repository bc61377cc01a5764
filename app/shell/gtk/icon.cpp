#include "shell/gtk/icon.h"

#include "core/resources.h"
#include "platform/files.h"
#include "platform/uid.h"

namespace kp::shell::gtk {

GdkPixbuf* appIcon(int size) {
    std::string_view svg = res::mascot_svg();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return nullptr;
    gdk_pixbuf_loader_set_size(loader, size, size);
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

std::string iconFile(const std::string& dataFolder) {
    GdkPixbuf* icon = appIcon(64);
    if (!icon) return {};
    gchar* png = nullptr;
    gsize size = 0;
    bool saved = gdk_pixbuf_save_to_buffer(icon, &png, &size, "png", nullptr, nullptr);
    g_object_unref(icon);
    if (!saved) return {};
    std::string path = files::join(dataFolder, "kitepost.png");
    auto written = files::replace(path, path + "." + uid(), std::string_view(png, size));
    g_free(png);
    return written ? path : std::string();
}

}  // namespace kp::shell::gtk
