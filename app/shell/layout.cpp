#include "shell/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/json.h"
#include "platform/files.h"
#include "platform/uid.h"

namespace kp::shell {

namespace {

// An integer member, or nothing when absent or not an integer.
std::optional<int> integer(const Json& object, std::string_view name) {
    const Json* m = member(object, name);
    if (!m || !m->is_number_integer()) return std::nullopt;
    // Checked before the conversion: a huge unsigned number must not wrap into range.
    if (m->is_number_unsigned()) {
        auto u = m->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(INT32_MAX) ? std::optional<int>(static_cast<int>(u)) : std::nullopt;
    }
    auto v = m->get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

bool inRange(int width, int height) {
    return width >= smallestWidth && width <= largestSide && height >= smallestHeight && height <= largestSide;
}

const Monitor* monitorAt(std::span<const Monitor> monitors, int x, int y) {
    for (const auto& m : monitors)
        if (m.bounds.contains(x, y)) return &m;
    return nullptr;
}

}  // namespace

Layout readLayout(const std::string& path, bool* readable) {
    Layout layout;
    auto bytes = files::readAll(path);
    if (readable) *readable = bytes.has_value();
    if (!bytes) return layout;
    // Member by member: a file cut short or damaged late keeps what came before.
    auto json = std::optional<Json>(decodeJsonMembers(*bytes));
    if (!json->is_object()) return layout;
    layout.Width = integer(*json, "Width").value_or(0);
    layout.Height = integer(*json, "Height").value_or(0);
    if (const Json* p = member(*json, "Position"); p && p->is_object()) {
        auto x = integer(*p, "X"), y = integer(*p, "Y");
        if (x && y) layout.Position = Origin{*x, *y};
    }
    return layout;
}

Size initialSize(const std::string& sizeFile, int workWidth, int workHeight, int dpi) {
    Layout saved = readLayout(sizeFile);
    int width = defaultWidth, height = defaultHeight;
    if (inRange(saved.Width, saved.Height)) {
        width = saved.Width;
        height = saved.Height;
    }
    return {std::min(scaled(width, dpi), workWidth), std::min(scaled(height, dpi), workHeight)};
}

Placement placementFor(const std::string& layoutPath, std::span<const Monitor> monitors, int primary,
                       const std::optional<Parent>& parent, int index) {
    std::string sizeFile = layoutPath;
    bool readable = false;
    Layout layout = readLayout(layoutPath, &readable);
    if (!readable && parent) sizeFile = files::join(files::folderOf(layoutPath), "chat-window.json");

    if (monitors.empty()) return {};
    int chosen = parent ? parent->monitor : primary;
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= monitors.size()) chosen = 0;
    const Monitor* monitor = &monitors[chosen];
    if (layout.Position) {
        if (const Monitor* m = monitorAt(monitors, layout.Position->X, layout.Position->Y))
            monitor = m;
        else
            layout.Position.reset();
    }

    const Rect& work = monitor->work;
    int dpi = monitor->dpi > 0 ? monitor->dpi : 96;
    Size size = initialSize(sizeFile, work.width(), work.height(), dpi);

    int x, y;
    if (layout.Position) {
        x = layout.Position->X;
        y = layout.Position->Y;
    } else if (parent && parent->normal) {
        const Rect& r = parent->frame;
        int gap = dpi * 12 / 96;
        x = r.Right + gap;
        if (x + size.width > work.Right) x = r.Left - size.width - gap;
        if (x < work.Left) x = r.Left + 3 * gap;
        int cascade = dpi * (index % 7) * 32 / 96;  // % keeps the sign: a spare (-1) goes up-left
        x += cascade;
        y = r.Top + cascade;
    } else {
        x = work.Left + (work.width() - size.width) / 2;
        y = work.Top + (work.height() - size.height) / 2;
    }
    x = std::min(work.Right - size.width, std::max(x, work.Left));
    y = std::min(work.Bottom - size.height, std::max(y, work.Top));
    return {x, y, size.width, size.height, dpi};
}

int dpiOf(int scale, double resolution) {
    if (!(resolution > 0)) resolution = 96;
    return static_cast<int>(std::lround(std::max(scale, 1) * resolution));
}

void saveLayout(const std::string& path, int width, int height, int dpi, Origin position) {
    if (dpi <= 0) return;
    int w = (width * 96 + dpi / 2) / dpi;
    int h = (height * 96 + dpi / 2) / dpi;
    if (w < smallestWidth || h < smallestHeight) return;
    Json json = {{"Width", w}, {"Height", h}, {"Position", {{"X", position.X}, {"Y", position.Y}}}};
    // A layout that cannot be saved is simply not remembered.
    (void)files::replace(path, path + "." + uid(), encodeJson(json));
}

}  // namespace kp::shell
