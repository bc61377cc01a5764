#include "service/guard.h"

#include "core/query.h"

namespace kp::service::guard {

namespace {
constexpr std::string_view requestMarker = "1";
}

std::optional<std::string> decodedPath(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        auto byte = formDecode(raw.substr(i, 3));
        if (!byte) return std::nullopt;
        out += *byte;
        i += 2;
    }
    return out;
}

bool hostIsOurs(std::string_view hostHeader, std::string_view host) { return !host.empty() && hostHeader == host; }

std::optional<std::string> keyedName(std::string_view path, std::string_view key) {
    const std::size_t prefix = key.size() + 2;  // "/" KEY "/"
    if (key.empty() || path.size() < prefix) return std::nullopt;
    unsigned char diff = static_cast<unsigned char>(path[0] ^ '/') | static_cast<unsigned char>(path[prefix - 1] ^ '/');
    for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(path[i + 1] ^ key[i]);
    if (diff != 0) return std::nullopt;
    return std::string(path.substr(prefix));
}

bool fromOurPage(bool post, std::string_view marker, std::string_view origin, std::string_view host) {
    if (!post || marker != requestMarker || host.empty()) return false;
    constexpr std::string_view scheme = "http://";
    return origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) && origin.ends_with(host);
}

}  // namespace kp::service::guard
