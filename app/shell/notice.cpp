#include "shell/notice.h"

#include <algorithm>

#include "core/text.h"

namespace kp::shell {

Notice noticeOf(const Json& data) {
    Notice n;
    n.Room = text(data, "Room");
    n.Title = text(data, "Title");
    n.Device = text(data, "Device");
    n.Kind = text(data, "Kind");
    n.Sound = boolean(data, "Sound");
    n.Test = boolean(data, "Test");
    return n;
}

std::string noticeText(std::string_view text) {
    std::string kept(text);
    std::erase(kept, '\0');
    return collapseSpace(kept);
}

std::string boldLine(const Notice& notice) {
    // The separator survives the cleaning as one space, the dot, one space.
    return noticeText(notice.Title + "   \u00b7   " + notice.Device);
}

}  // namespace kp::shell
