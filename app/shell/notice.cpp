#include "shell/notice.h"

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

}  // namespace kp::shell
