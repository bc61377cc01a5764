// The reveal of a host window: created hidden, shown once, when its page
// reports its first painted frame ("ready") or when the fallback fires.
#pragma once

namespace kp::shell {

inline constexpr int revealFallbackMs = 3000;

class Reveal {
public:
    // The page's "ready": true when the window is to be shown now.
    bool ready() { return take(); }
    // The fallback: true when the page never reported; the host then removes
    // the page's "starting" class, asks for one refresh and shows the window.
    bool fallback() { return take(); }
    bool revealed() const { return revealed_; }

private:
    bool take() {
        if (revealed_) return false;
        revealed_ = true;
        return true;
    }
    bool revealed_ = false;
};

}  // namespace kp::shell
