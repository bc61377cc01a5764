#include "core/endpoints.h"

#include <regex>

#include "core/numbers.h"

namespace kp::endpoints {

bool loopbackOrigin(const std::string& origin) {
    static const std::regex pattern(R"(^http://(127\.0\.0\.1|localhost|\[::1\]):[0-9]{1,5}$)");
    if (!std::regex_match(origin, pattern)) return false;
    auto port = parseDecimal<int>(std::string_view(origin).substr(origin.rfind(':') + 1));
    return port && *port > 0 && *port < 65536;
}

Google production() {
    return {"https://www.googleapis.com/drive/v3/", "https://www.googleapis.com/upload/drive/v3/files",
            "https://www.googleapis.com", "https://accounts.google.com/o/oauth2/v2/auth",
            "https://oauth2.googleapis.com/token"};
}

Google forOrigin(std::string origin) {
    if (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (!loopbackOrigin(origin)) return production();
    return {origin + "/drive/v3/", origin + "/upload/drive/v3/files", origin, origin + "/o/oauth2/v2/auth",
            origin + "/token"};
}

}  // namespace kp::endpoints
