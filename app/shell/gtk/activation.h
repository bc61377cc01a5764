// Activation tokens: what lets a window come forward where the compositor or
// window manager keeps programs from stealing the focus. A launcher hands a
// program one (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID), a
// later copy passes its own on over the instance socket, a tray host may
// give one before it activates the icon.
#pragma once
#include <functional>
#include <string>

namespace kp::shell::gtk {

// Runs `raise` (which presents a window) with `token` as the display's
// activation for it, then ends the launch's startup notification. An empty
// token only runs `raise`.
void raiseWithToken(const std::string& token, const std::function<void()>& raise);

}  // namespace kp::shell::gtk
