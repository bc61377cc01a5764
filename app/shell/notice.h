// One arrival announcement from the page to the host, and the texts the
// popup draws from it.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"

namespace kp::shell {

struct Notice {
    std::string Room;    // the room to open when the popup is clicked
    std::string Title;   // first part of the bold line (the room's name)
    std::string Device;  // second part of the bold line (the sending device)
    std::string Kind;    // the detail line
    bool Sound = false;  // play the chime when showing
    bool Test = false;   // a test notice: clicking it opens no room
};

// The page's data object of a host command: missing keys (or keys of another
// type) leave the empty text or false, other keys are ignored.
Notice noticeOf(const Json& data);

// A text as the popup draws it: NULs removed, every run of white space one
// space, nothing at either end, invalid UTF-8 replaced. Always plain text:
// the drawing never reads markup from it.
std::string noticeText(std::string_view text);
// The bold line: the title and the device around a middle dot.
std::string boldLine(const Notice& notice);

}  // namespace kp::shell
