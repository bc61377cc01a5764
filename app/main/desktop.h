// The application with its windows: hands over to a copy already running on
// the data folder, or prints the page's address on stdout and runs the main
// window and the tray icon until the user ends the application.
#pragma once
#include <string>

#include "core/error.h"

namespace kp {

Status serveDesktop(const std::string& address, const std::string& dataFolder);

}  // namespace kp
