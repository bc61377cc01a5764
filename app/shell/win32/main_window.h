#pragma once
#include <string>

#include "core/error.h"
#include "shell/desktop.h"

namespace kp::shell::win32 {

// Creates the main window on the service address and runs the UI thread's
// message loop until the user ends the application; the clean-ups then run
// in the reverse order of their set-up.
Status runWindow(const std::string& dataFolder, const std::string& address, const DesktopHooks& hooks);

}  // namespace kp::shell::win32
