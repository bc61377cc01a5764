#include "shell/win32/icon.h"

#include <shellapi.h>

#include <string>

namespace kp::shell::win32 {

AppIcons::AppIcons() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    if (ExtractIconExW(path.c_str(), 0, &large, &small, 1) == 0 || !large) {
        if (small) DestroyIcon(small);
        large = small = nullptr;
    }
}

AppIcons::~AppIcons() {
    if (large) DestroyIcon(large);
    if (small) DestroyIcon(small);
}

}  // namespace kp::shell::win32
