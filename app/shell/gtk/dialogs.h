#pragma once
#include <string>

namespace kp::shell::gtk {
// A message box captioned "kitepost" with `text`; nothing when GTK cannot open
// the display.
void errorDialog(const std::string& text);
}  // namespace kp::shell::gtk
