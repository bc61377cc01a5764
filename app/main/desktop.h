// The application with its windows: hands over to a copy already running on
// the data folder, or prints the page's address on stdout and runs the main
// window and the tray icon until the user ends the application.
#pragma once
#include <string>
#include <vector>

#include "core/error.h"

namespace kp {

// `args`: the command line after the program, which an update hands on.
Status serveDesktop(const std::string& address, const std::string& dataFolder, const std::vector<std::string>& args);

}  // namespace kp
