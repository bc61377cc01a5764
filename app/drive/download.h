// Fetching a parcel's content and saving it after its digest checks out.
#pragma once
#include <string>

#include "drive/save.h"

namespace kp::drive {

// The full path of the saved file in d.s.Downloads.
Result<std::string> download(const Drive& d, const Context& ctx, const std::string& id, const ProgressFn& progress);

}  // namespace kp::drive
