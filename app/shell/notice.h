// One arrival announcement from the page to the host, and the seam through
// which the main window's bridge hands it to whatever shows it (the popup and
// its chime).
#pragma once
#include <string>

#include "core/json.h"

namespace kp::shell {

struct Notice {
    std::string Room;
    std::string Title;
    std::string Device;
    std::string Kind;
    bool Sound = false;
    bool Test = false;
};

// The page's data object of a host command: missing keys leave the empty text
// or false, other keys are ignored.
Notice noticeOf(const Json& data);

// Shows and hides the arrival popup. Called on the UI thread only, after the
// page's call has been answered.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void show(const Notice& notice) = 0;  // the page's "notify"
    virtual void hide() = 0;                      // the page's "dismiss"
};

}  // namespace kp::shell
