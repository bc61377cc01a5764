// Where a host window opens and how its size and position are remembered:
// a small JSON file per window, sizes in 96-DPI units, positions in screen
// pixels. Everything here is arithmetic over the monitors the toolkit reports.
#pragma once
#include <optional>
#include <span>
#include <string>

namespace kp::shell {

inline constexpr int defaultWidth = 390, defaultHeight = 720;  // 96-DPI units
inline constexpr int smallestWidth = 320, smallestHeight = 430;
inline constexpr int largestSide = 31999;

// A rectangle in screen pixels.
struct Rect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int width() const { return Right - Left; }
    int height() const { return Bottom - Top; }
    bool contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

struct Monitor {
    Rect bounds;  // the whole monitor
    Rect work;    // without panels and docks
    int dpi = 96;
};

struct Origin {
    int X = 0, Y = 0;
};

struct Layout {
    int Width = 0, Height = 0;  // 96-DPI units; 0 when the file held none
    std::optional<Origin> Position;
};

// Reads a layout file leniently: what cannot be read or decoded stays empty.
// `readable` tells whether the file could be read at all.
Layout readLayout(const std::string& path, bool* readable = nullptr);

struct Size {
    int width = 0, height = 0;
};

// The size of a window in pixels from its size file (the default when the file
// is missing or out of range), capped to the work area.
Size initialSize(const std::string& sizeFile, int workWidth, int workHeight, int dpi);

// The window a chat window opens beside.
struct Parent {
    Rect frame;
    bool normal = true;  // neither maximized nor minimized
    int monitor = 0;     // index into the monitors
};

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    int dpi = 0;  // 0: no monitor, no window
};

// Placement of a host window: the saved position when a monitor still holds
// it, else beside the parent (cascading by index), else centred on `primary`;
// always inside the chosen monitor's work area.
Placement placementFor(const std::string& layoutPath, std::span<const Monitor> monitors, int primary,
                       const std::optional<Parent>& parent, int index);

// Writes a layout file (owner-only, under a temporary name first). Pixel sizes
// are turned into 96-DPI units; nothing is written below the smallest size or
// when anything fails.
void saveLayout(const std::string& path, int width, int height, int dpi, Origin position);

// The DPI of a screen whose pixels are `scale` device pixels each and whose
// text resolution is `resolution` dots per inch (none or not positive: 96):
// 96 x scale x (resolution / 96). Windows, their pages and the popup all
// follow it, so a desktop at 150 % text (144) opens 390-unit windows 585
// pixels wide.
int dpiOf(int scale, double resolution);

// The pixel size of `units` 96-DPI units at `dpi`, to the nearest pixel.
inline int scaled(int units, int dpi) { return (dpi * units + 48) / 96; }

}  // namespace kp::shell
