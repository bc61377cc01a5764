// Bytes compiled into the executable.
#pragma once
#include <string_view>

namespace kp::res {
std::string_view page();
std::string_view flight_webp();
std::string_view mascot_svg();
std::string_view builtin_client();  // empty unless built with KITEPOST_CLIENT_JSON

// What `kitepost --install` writes: the menu entry, the AppStream record and
// the icon drawn at each size of installSizes (the scalable one is mascot_svg).
std::string_view desktop_entry();
std::string_view metainfo_xml();
std::string_view icon_16_png();
std::string_view icon_22_png();
std::string_view icon_24_png();
std::string_view icon_32_png();
std::string_view icon_48_png();
std::string_view icon_64_png();
std::string_view icon_128_png();
std::string_view icon_256_png();
std::string_view icon_512_png();
}  // namespace kp::res
