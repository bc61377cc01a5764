#include "shell/notice_layout.h"

#include <algorithm>

namespace kp::shell {

int px(int v, int dpi) { return (v * dpi + 48) / 96; }

namespace {
// A box from its edges, as the card's texts are given.
Box edges(int left, int top, int right, int bottom) { return {left, top, right - left, bottom - top}; }
}  // namespace

std::optional<NoticeLayout> layoutNotice(Box work, int dpi) {
    auto p = [dpi](int v) { return px(v, dpi); };
    int width = std::min(work.width - p(24), p(332));
    int height = p(104);
    int margin = p(14);
    if (width <= 0 || height <= 0) return std::nullopt;

    NoticeLayout l;
    l.dpi = dpi;
    l.window = {work.x + work.width - width - margin, work.y + work.height - height - margin, width, height};
    l.corner = p(26);
    l.header = {0, 0, width, p(34)};
    l.closeBox = edges(width - p(42), 0, width, p(40));
    l.name = {edges(p(16), 0, width - p(46), p(34)), p(14), 700, kHeaderText};
    l.mark = {edges(width - p(28), 0, width, p(34)), p(20), 400, kHeaderText};
    l.bold = {edges(p(16), p(41), width - p(14), p(68)), p(15), 700, kBoldLine};
    l.detail = {edges(p(16), p(68), width - p(14), p(93)), p(13), 400, kDetailLine};
    return l;
}

}  // namespace kp::shell
