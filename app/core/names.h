// Whether a Drive file name may be used as a local file name. The rules are
// those of Windows on every platform, so no PC ever sends a name that another
// of the user's PCs cannot save.
#pragma once
#include <string_view>

namespace kp {
bool valid(std::string_view name);
}  // namespace kp
