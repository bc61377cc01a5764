// Reads and drives a top-level window of another process for the desktop
// tests, as a user or the system would. Prints one JSON object.
//   wine window-probe.exe CLASS TITLE [ACTION ARGS...]
// Actions: close (WM_CLOSE), maximize, restore, minimize (ShowWindow),
// themechanged (WM_THEMECHANGED), endmove (a move loop that moves nothing),
// move X Y (a move by the user: the window moves, then its move loop ends).
// Without an action, or after it: the window's state.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    using SetAwareness = BOOL(WINAPI*)(HANDLE);
    if (auto set = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
        set(reinterpret_cast<HANDLE>(-4));
    if (argc < 3) return 2;
    HWND w = FindWindowW(argv[1], argv[2]);
    if (!w) {
        std::printf("{\"found\":false}\n");
        return 0;
    }
    std::wstring action = argc > 3 ? argv[3] : L"";
    if (action == L"close") PostMessageW(w, WM_CLOSE, 0, 0);
    if (action == L"maximize") ShowWindow(w, SW_MAXIMIZE);
    if (action == L"restore") ShowWindow(w, SW_RESTORE);
    if (action == L"minimize") ShowWindow(w, SW_MINIMIZE);
    if (action == L"themechanged") SendMessageW(w, WM_THEMECHANGED, 0, 0);
    if (action == L"endmove") {  // a move or resize that ends where it began
        SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0);
        SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
    }
    if (action == L"move" && argc > 5) {
        SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0);
        SetWindowPos(w, nullptr, _wtoi(argv[4]), _wtoi(argv[5]), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
    }
    if (!action.empty()) Sleep(300);
    RECT r{}, c{};
    GetWindowRect(w, &r);
    GetClientRect(w, &c);
    MONITORINFO m{};
    m.cbSize = sizeof m;
    GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &m);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    std::printf(
        "{\"found\":true,\"x\":%ld,\"y\":%ld,\"width\":%ld,\"height\":%ld,\"clientWidth\":%ld,\"clientHeight\":%ld,"
        "\"work\":[%ld,%ld,%ld,%ld],\"style\":%lu,\"exStyle\":%lu,\"visible\":%s,\"zoomed\":%s,\"iconic\":%s,\"mainProperty\":%s,\"pid\":%lu}\n",
        r.left, r.top, r.right - r.left, r.bottom - r.top, c.right, c.bottom, m.rcWork.left, m.rcWork.top,
        m.rcWork.right, m.rcWork.bottom,
        static_cast<unsigned long>(GetWindowLongW(w, GWL_STYLE)), static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE)),
        IsWindowVisible(w) ? "true" : "false", IsZoomed(w) ? "true" : "false", IsIconic(w) ? "true" : "false",
        GetPropW(w, L"KiteVault.MainWindow") ? "true" : "false", static_cast<unsigned long>(pid));
    return 0;
}
