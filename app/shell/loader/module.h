// The desktop module (the GTK host, shell/gtk/), carried inside the
// executable and loaded the first time the desktop is asked for, so that the
// headless roles never load GTK or WebKitGTK.
#pragma once
#include "core/error.h"
#include "shell/desktop_module.h"

namespace kp::shell::loader {

// The module's table, or why it cannot load (a sentence for the user).
const Result<const DesktopModule*>& desktopModule();

}  // namespace kp::shell::loader
