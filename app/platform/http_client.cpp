// The portable parts of the HTTP client seam.
#include "platform/http_client.h"

#include <array>

namespace kp::http {
namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
}  // namespace

std::string headerValue(const Headers& headers, std::string_view name) {
    for (const auto& h : headers)
        if (sameName(h.name, name)) return h.value;
    return {};
}

Result<std::string> Body::readAll() {
    std::string out;
    std::array<char, 16384> buf;
    for (;;) {
        auto n = read(buf);
        if (!n) return fail(n.error());
        if (*n == 0) return out;
        out.append(buf.data(), *n);
    }
}

}  // namespace kp::http
