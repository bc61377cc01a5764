// The name the application goes by in its window titles and the page's
// header: "kitepost", or "PC-A · kitepost" where KITEPOST_PC_NAME names the
// PC. The demo runs two installations on one desktop and tells their windows
// apart so.
#pragma once
#include <string>
#include <string_view>

namespace kp::shell {

std::string appTitle();

// The title for a PC name as the environment gives it: white space trimmed,
// a name with control characters or longer than 40 bytes left out.
std::string appTitleFor(std::string_view pcName);

}  // namespace kp::shell
