#include "shell/win32/tray.h"

#include <algorithm>

#include "platform/win32/text.h"
#include "shell/main_window.h"
#include "shell/tray_menu.h"

namespace kp::shell::win32 {

// The full 64-bit form of the record: the shell reads the fields up to the
// size it is given, and this one has them all.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

Tray::Tray(HWND main, HICON smallIcon, Hooks hooks) : main_(main), hooks_(std::move(hooks)) {
    if (!smallIcon) smallIcon = LoadIconW(nullptr, IDI_APPLICATION);
    data_.cbSize = sizeof data_;
    data_.hWnd = main_;
    data_.uID = 1;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = kTrayMessage;
    data_.hIcon = smallIcon;
    std::wstring tip = kp::win32::wide(tray::tip);
    std::copy_n(tip.c_str(), std::min<std::size_t>(tip.size() + 1, std::size(data_.szTip)), data_.szTip);
    data_.szTip[std::size(data_.szTip) - 1] = L'\0';
    restarted_ = RegisterWindowMessageW(L"TaskbarCreated");
    add();
    SetTimer(main_, kTickTimer, tray::tickMs, nullptr);
}

Tray::~Tray() {
    if (IsWindow(main_)) KillTimer(main_, kTickTimer);
    remove();
}

bool Tray::add() {
    if (!added_) added_ = Shell_NotifyIconW(NIM_ADD, &data_);
    return added_;
}

void Tray::remove() {
    if (!added_) return;
    Shell_NotifyIconW(NIM_DELETE, &data_);
    added_ = false;
}

void Tray::event(LPARAM what) {
    switch (tray::eventOf(static_cast<std::uint32_t>(LOWORD(what)))) {
        case tray::Event::open:
            choose(tray::openId);
            break;
        case tray::Event::menu:
            showMenu();
            break;
        case tray::Event::nothing:
            break;
    }
}

void Tray::showMenu() {
    POINT at{};
    GetCursorPos(&at);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, tray::openId, kp::win32::wide(tray::openLabel).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, tray::quitId, kp::win32::wide(tray::quitLabel).c_str());
    SetMenuDefaultItem(menu, tray::openId, FALSE);
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the null message afterwards lets it close at once.
    SetForegroundWindow(main_);
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, main_, nullptr));
    PostMessageW(main_, WM_NULL, 0, 0);
    choose(chosen);
    DestroyMenu(menu);
}

void Tray::choose(UINT id) {
    if (id == tray::openId) {
        if (hooks_.open) hooks_.open();
    } else if (id == tray::quitId) {
        // The main window's filter now lets the close through: the window
        // goes and the message loop ends.
        exiting_ = true;
        if (hooks_.quit) hooks_.quit();
        PostMessageW(main_, WM_CLOSE, 0, 0);
    }
}

std::optional<LRESULT> Tray::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayMessage) {
        event(lParam);
        return 0;
    }
    if (restarted_ != 0 && message == restarted_) {
        if (exiting_) return std::nullopt;
        added_ = false;  // Explorer restarted and forgot the icon
        add();
        return 0;
    }
    if (message == WM_TIMER && wParam == kTickTimer) {
        // add() retries only when an earlier attempt failed.
        if (shell::tick(exiting_, [this] { return add(); }) && hooks_.tick) hooks_.tick();
        return 0;
    }
    if (message == WM_DESTROY) {
        KillTimer(main_, kTickTimer);
        remove();
    }
    return std::nullopt;
}

void restoreMain(HWND window) {
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
}

}  // namespace kp::shell::win32
