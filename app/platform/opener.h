// The desktop's own programs for what the app saved: open a file, open a
// folder, show a file in its folder. Each waits long enough to know whether
// the desktop could do it and says why not.
#pragma once
#include <string>

#include "core/error.h"

namespace kp::opener {

// Opens a file with the desktop's program for its type.
Status openFile(const std::string& path);
// Opens a folder in the desktop's file manager.
Status openFolder(const std::string& path);
// Shows the file selected in its folder; where the file manager cannot select
// it, opens the folder.
Status showInFolder(const std::string& path);

}  // namespace kp::opener
