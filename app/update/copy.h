// Replacing an executable in one step.
#pragma once
#include <string>

#include "core/error.h"

namespace kp::update {

// Copies `source` to `destination` through a new file "stage-*" beside the
// destination, flushed to disk and then renamed over it, so the destination
// is always either the old file or the whole new one. The copy gets the
// destination's permission bits, or 0700 when there was none yet; the stage
// file is gone afterwards whatever happened.
Status copyBinary(const std::string& source, const std::string& destination);

}  // namespace kp::update
