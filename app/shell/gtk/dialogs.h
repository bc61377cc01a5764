#pragma once
#include <string>

namespace kp::shell::gtk {
// A message box captioned "kitepost" with `text`, when a display is there.
void errorDialog(const std::string& text);
}  // namespace kp::shell::gtk
