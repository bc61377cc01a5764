// Replacing an executable in one step.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kp::update {

// Copies `source` to `destination` through a new file "stage-*" beside the
// destination, flushed to disk and then renamed over it, so the destination
// is always either the old file or the whole new one. The copy gets the
// destination's permission bits, or 0700 when there was none yet; the stage
// file is gone afterwards whatever happened.
Status copyBinary(const std::string& source, const std::string& destination);

// Why copyBinary could not put `size` bytes at `destination` now, as a short
// Korean reason; none when its folder takes a new file and has the room.
std::optional<std::string> cannotReplace(const std::string& destination, std::int64_t size);

// Whether `name` is one that copyBinary gives its stage files ("stage-" and
// the decimal number): a copy cut short leaves one behind.
bool stageName(std::string_view name);

}  // namespace kp::update
