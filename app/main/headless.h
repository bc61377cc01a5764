// The application without windows (--serve, or no display): the page's
// address on stdout, serving until SIGINT or SIGTERM. The update controller
// runs here too: its status texts go to stderr, and the lines "checkUpdate"
// and "applyUpdate" on stdin work as the page's update commands do.
#pragma once
#include <string>
#include <vector>

#include "core/error.h"

namespace kp {

// `args`: the command line after the program, which an update hands on.
Status serveHeadless(const std::string& address, const std::string& dataFolder, const std::vector<std::string>& args);

}  // namespace kp
