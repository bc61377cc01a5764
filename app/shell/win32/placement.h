// Where a host window opens, from its layout file and the monitors as the
// system reports them now, and saving where it is.
#pragma once
#include <windows.h>

#include <string>

#include "shell/layout.h"

namespace kp::shell::win32 {

// The saved place when a monitor still holds it, else beside `parent`
// (cascaded by `index`), else centred on the monitor nearest to it, or the
// primary one; dpi 0 when no monitor can be read.
Placement placementFor(const std::string& layoutPath, HWND parent, int index);

// Saves the window's layout when it is a normal visible window (neither
// maximized nor minimized).
void captureLayout(HWND window, const std::string& layoutPath);

}  // namespace kp::shell::win32
