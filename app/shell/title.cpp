#include "shell/title.h"

#include <cstdlib>

namespace kp::shell {

std::string appTitleFor(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    bool plain = !name.empty() && name.size() <= 40;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) plain = false;
    return plain ? std::string(name) + " · kitepost" : std::string("kitepost");
}

std::string appTitle() {
    const char* name = std::getenv("KITEPOST_PC_NAME");
    return appTitleFor(name ? name : "");
}

}  // namespace kp::shell
