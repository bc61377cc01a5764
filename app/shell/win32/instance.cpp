#include "shell/win32/instance.h"

#include "shell/win32/tray.h"

namespace kp::shell::win32 {

bool markMainWindow(HWND main) { return SetPropW(main, kMainWindowProperty, reinterpret_cast<HANDLE>(1)); }

HWND runningMainWindow() {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, kHostWindowClass, nullptr)) != nullptr) {
        if (GetPropW(found, kMainWindowProperty)) return found;
    }
    return nullptr;
}

bool handOver() {
    // A window that went between finding and posting (its copy was ending)
    // takes nothing: look again, and open a window of our own when none is left.
    for (int tries = 0; tries < 3; ++tries) {
        HWND main = runningMainWindow();
        if (!main) return false;
        DWORD owner = 0;
        GetWindowThreadProcessId(main, &owner);
        if (owner) AllowSetForegroundWindow(owner);
        if (PostMessageW(main, kTrayMessage, 1, WM_LBUTTONUP)) return true;
    }
    return false;
}

}  // namespace kp::shell::win32
