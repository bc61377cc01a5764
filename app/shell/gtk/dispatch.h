// Work handed to the UI thread: callable from any thread, run on the UI
// thread one after another in the order queued, after the caller returns.
#pragma once
#include <functional>

namespace kp::shell::gtk {
void dispatch(std::function<void()> work);
}  // namespace kp::shell::gtk
