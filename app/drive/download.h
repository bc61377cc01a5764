// Fetching a parcel's content and saving it after its digest checks out.
#pragma once
#include <string>

#include "drive/save.h"

namespace kp::drive {

// Drive::download fetches a parcel and saves it after its digest checks
// out; it answers the full path of the saved file in s.Downloads.

}  // namespace kp::drive
