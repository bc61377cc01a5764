#pragma once
#include <string>
#include <vector>

#include "core/error.h"

namespace kp {

// The process entry's choice of role, from the command line.
enum class Role { application, chatWindow, applyUpdate };
Role roleOf(const std::vector<std::string>& args);

// Start-up of the application role; returns when the application quits.
// `headless` serves without windows and prints the page address on stdout.
Status run(bool headless);

}  // namespace kp
