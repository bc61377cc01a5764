// One running copy: the main window carries the property
// "KiteVault.MainWindow"; a later start looks for it among the top-level
// windows of the host's class "webview" and hands over to it.
#pragma once
#include <windows.h>

#include "shell/win32/host_window.h"

namespace kp::shell::win32 {

inline constexpr const wchar_t* kHostWindowClass = hostWindowClass;
inline constexpr wchar_t kMainWindowProperty[] = L"KiteVault.MainWindow";

// Marks the main window once its filter, tray icon and reveal exist: from
// then on a later start hands over to it instead of opening its own.
bool markMainWindow(HWND main);

// The marked main window of a copy that runs, or 0.
HWND runningMainWindow();

// Hands over to a running copy: lets it take the foreground and posts it a
// left click on its tray icon (kTrayMessage, wParam 1, WM_LBUTTONUP), which
// brings its main window forward, also from the tray. False when no copy
// runs (this one then opens the main window).
bool handOver();

}  // namespace kp::shell::win32
