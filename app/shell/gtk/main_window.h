#pragma once
#include <string>

#include "core/error.h"
#include "shell/desktop.h"

namespace kp::shell::gtk {

class Instance;

// Creates the main window on the service address with its tray icon and runs
// the UI thread's loop until the user ends the application; the clean-ups
// then run in the reverse order of their set-up.
Status runWindow(const std::string& dataFolder, const std::string& address, const DesktopHooks& hooks,
                 Instance& instance);

}  // namespace kp::shell::gtk
