#include "platform/browser.h"

#include <cstdlib>

namespace kp::browser {

std::vector<std::string> candidates() {
    std::vector<std::string> out;
    // $BROWSER names one program; it is never split into words by a shell.
    if (const char* b = std::getenv("BROWSER"); b && *b) out.emplace_back(b);
    for (const char* name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge",
                             "microsoft-edge-stable", "xdg-open"})
        out.emplace_back(name);
    return out;
}

std::string notFoundText() { return "웹 브라우저를 찾을 수 없습니다."; }

}  // namespace kp::browser
