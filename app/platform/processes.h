// Starting other programs: never through a shell, each argument passed as is.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace kp::processes {

// Starts `program` with `args` and returns once it runs; its end is collected
// in the background. A program without a "/" is looked up on PATH.
Status startDetached(const std::string& program, const std::vector<std::string>& args);
// The full path of an executable found on PATH.
std::optional<std::string> findOnPath(const std::string& name);
// Opens a folder in the desktop's file manager.
Status openFolder(const std::string& path);
// Opens a file with the desktop's program for its type.
Status openFile(const std::string& path);

}  // namespace kp::processes
