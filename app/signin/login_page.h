// The small local page the sign-in browser is started on. The authorization
// address carries the attempt's state and code challenge, and a command line
// is readable by every user of the machine, so the browser gets only the
// path of this page (owner-only, in an owner-only folder), which sends it on.
#pragma once
#include <string>
#include <string_view>

namespace kp::signin {

// An HTML document that moves the browser on to `address` at once, with a
// link for a browser that does not follow.
std::string loginPage(std::string_view address);

}  // namespace kp::signin
