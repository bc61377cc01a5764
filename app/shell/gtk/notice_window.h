// The arrival popup: a small card in the bottom-right corner of the work
// area of the main window's monitor. It never takes the focus, stays above
// other windows and hides itself 6.5 s after the last notice.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/notice.h"
#include "shell/notice_layout.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace kp::shell::gtk {

class DesktopNotice;

class NoticeWindow {
public:
    // What the popup asks of the main window. Called on the UI thread.
    struct Hooks {
        // Brings the main window forward, also from the tray or minimized.
        std::function<void()> restoreMain;
        // The page shows the room (window.openArrival): a click on a notice
        // that is not a test.
        std::function<void(const std::string& room)> openArrival;
        // Plays the chime without waiting for it (ChimePlayer::play).
        std::function<void()> playChime;
    };

    // `main`: the popup's monitor and DPI follow it; it outlives the popup.
    NoticeWindow(GtkWindow* main, Hooks hooks);
    ~NoticeWindow();
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    // Shows the notice (replacing one on display), restarts the 6.5 s and,
    // when the notice asks, plays the chime. Shows nothing when the main
    // window's monitor cannot be read.
    void show(const Notice& notice);
    // Hides the popup; the window stays for the next notice.
    void hide();

    // The popup window, once the first notice has made it.
    GtkWindow* window() const;

private:
    void popUp(const Notice& notice);
    bool create();
    void place();
    void paint(cairo_t* cr) const;
    void clicked(double x, double y);

    GtkWindow* main_;
    Hooks hooks_;
    GtkWidget* popup_ = nullptr;
    unsigned timer_ = 0;
    int scale_ = 1;
    NoticeLayout layout_;
    Box placed_;  // the window's place and size last asked for, in GTK's pixels
    Notice item_;
    std::unique_ptr<DesktopNotice> desktop_;  // where only Wayland is there
};

}  // namespace kp::shell::gtk
