#include "shell/win32/frame.h"

namespace kp::shell::win32 {

namespace {

template <class F>
F systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadLibraryW(library);
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

struct Margins {
    int left, right, top, bottom;  // MARGINS
};

class SystemDwm final : public Dwm {
public:
    HRESULT setAttribute(HWND window, DWORD attribute, DWORD value) override {
        using Set = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
        static Set set = systemFunction<Set>(L"dwmapi.dll", "DwmSetWindowAttribute");
        return set ? set(window, attribute, &value, sizeof value) : E_NOTIMPL;
    }
    HRESULT extendFrame(HWND window, int left, int right, int top, int bottom) override {
        using Extend = HRESULT(WINAPI*)(HWND, const Margins*);
        static Extend extend = systemFunction<Extend>(L"dwmapi.dll", "DwmExtendFrameIntoClientArea");
        Margins m{left, right, top, bottom};
        return extend ? extend(window, &m) : E_NOTIMPL;
    }
};

}  // namespace

Dwm& systemDwm() {
    static SystemDwm dwm;
    return dwm;
}

void applyFrame(HWND window, Dwm& d) {
    d.setAttribute(window, dwm::renderingPolicy, dwm::renderingEnabled);
    d.setAttribute(window, dwm::cornerPreference, dwm::cornerRound);
    d.setAttribute(window, dwm::borderColor, dwm::lightBorder);
    // One pixel into the client area keeps the shadow.
    d.extendFrame(window, 1, 1, 1, 1);
}

bool cloak(HWND window, bool on, Dwm& d) { return SUCCEEDED(d.setAttribute(window, dwm::cloak, on ? 1 : 0)); }

void prepareFrame(HWND window, Dwm& d) {
    cloak(window, true, d);
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~WS_CAPTION);
    applyFrame(window, d);
}

void revealFrame(HWND window, Dwm& d) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    cloak(window, false, d);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

int dpiFor(HWND window) {
    using ForWindow = UINT(WINAPI*)(HWND);
    using ForSystem = UINT(WINAPI*)();
    static ForWindow forWindow = systemFunction<ForWindow>(L"user32.dll", "GetDpiForWindow");
    static ForSystem forSystem = systemFunction<ForSystem>(L"user32.dll", "GetDpiForSystem");
    UINT dpi = 0;
    if (window && forWindow) dpi = forWindow(window);
    if (!window && forSystem) dpi = forSystem();
    return dpi ? static_cast<int>(dpi) : 96;
}

}  // namespace kp::shell::win32
