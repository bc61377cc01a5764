#include "shell/dialogs.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace kp::shell {

void showError(const std::string& text) {
    std::fprintf(stderr, "kitepost: %s\n", text.c_str());
    std::fflush(stderr);
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    MessageBoxW(nullptr, wide.c_str(), L"kitepost", MB_ICONERROR);
}

}  // namespace kp::shell
