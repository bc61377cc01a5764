#pragma once
#include <string>

namespace kp::shell {
// A fatal error for the user: a message box captioned "kitepost" when a
// display is there, and always the text on standard error.
void showError(const std::string& text);
}  // namespace kp::shell
