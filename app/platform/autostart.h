// Starting kitepost when the user logs in to the desktop.
#pragma once
#include <string>

#include "core/error.h"

namespace kp::autostart {

// Whether the desktop starts kitepost at login.
bool on();
// From now on the desktop starts `executable` at every login, or no longer.
Status set(bool on, const std::string& executable);
// Where the login entry is kept, for telling the user.
std::string place();

}  // namespace kp::autostart
