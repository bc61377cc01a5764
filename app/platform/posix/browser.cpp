#include "platform/browser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

bool confined(const std::string& program) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(program, ec);
    if (ec) return true;
    if (real.filename() == "xdg-open") return true;
    // Snap and Flatpak browsers see only the visible home folder. Their
    // commands are links into /snap/bin or small scripts that start them.
    const std::string text = real.string();
    if (text.starts_with("/snap/") || text.find("/flatpak/") != std::string::npos) return true;
    std::ifstream in(real, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (!head.starts_with("#!")) return false;
    return head.find("/snap/") != std::string::npos || head.find("flatpak") != std::string::npos;
}

}  // namespace kp::browser
