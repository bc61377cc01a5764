// The look of every host window without a system title bar: the whole window
// is client area, DWM draws rounded corners, a thin light border and the
// shadow; and the cloak that keeps a window invisible until its page is ready.
#pragma once
#include <windows.h>

namespace kp::shell::win32 {

// The DWM calls, behind one seam: dwmapi.dll's own functions, looked up when
// first needed (a system without one of them fails that call only).
class Dwm {
public:
    virtual ~Dwm() = default;
    virtual HRESULT setAttribute(HWND window, DWORD attribute, DWORD value) = 0;
    virtual HRESULT extendFrame(HWND window, int left, int right, int top, int bottom) = 0;
};
Dwm& systemDwm();

namespace dwm {
inline constexpr DWORD renderingPolicy = 2, renderingEnabled = 2;
inline constexpr DWORD cloak = 13;
inline constexpr DWORD cornerPreference = 33, cornerRound = 2;
inline constexpr DWORD borderColor = 34, lightBorder = 0xE2DAD2;  // COLORREF: red 210, green 218, blue 226
}  // namespace dwm

// The frame settings, in order: rendering policy, corners, border, margins.
// A failure of any of them is ignored.
void applyFrame(HWND window, Dwm& dwm = systemDwm());
bool cloak(HWND window, bool on, Dwm& dwm = systemDwm());
// The pre-show step of every host window: cloaked, no caption, the frame.
void prepareFrame(HWND window, Dwm& dwm = systemDwm());
// Makes a prepared window visible: on top without the focus, uncloaked, redrawn.
void revealFrame(HWND window, Dwm& dwm = systemDwm());

// The DPI of a window, or of the system when none is given; 96 when the
// system cannot say.
int dpiFor(HWND window);

}  // namespace kp::shell::win32
