// The application's icons from the executable's own resources (resource 1 of
// resources/kitepost.rc), for the window and the tray.
#pragma once
#include <windows.h>

namespace kp::shell::win32 {

struct AppIcons {
    HICON large = nullptr, small = nullptr;  // null: none in the executable
    AppIcons();
    ~AppIcons();
    AppIcons(const AppIcons&) = delete;
    AppIcons& operator=(const AppIcons&) = delete;
};

}  // namespace kp::shell::win32
