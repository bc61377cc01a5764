// Bytes compiled into the executable.
#pragma once
#include <string_view>

namespace kp::res {
std::string_view page();
std::string_view flight_webp();
std::string_view mascot_svg();
std::string_view builtin_client();  // empty unless built with KITEPOST_CLIENT_JSON
}  // namespace kp::res
