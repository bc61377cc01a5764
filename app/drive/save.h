// Saving a downloaded parcel into the Downloads folder, only once its length
// and digest match what the sender recorded.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/context.h"
#include "core/io.h"
#include "core/settings.h"
#include "drive/drive.h"

namespace kp::drive {

// Streams `content` into a temporary file in s.Downloads while hashing it,
// compares it with `expected` (Name, Hash, Size) and gives it the first free
// name of "name", "stem (1).ext", … — never replacing a file, and shortened to
// what the file system takes. The temporary is gone afterwards whatever
// happens. Returns the saved file's full path.
Result<std::string> save(const Store& s, const Context& ctx, Reader& content, const ProgressFn& progress,
                         const Parcel& expected);

// The candidate for the i-th try: the name itself for 0, else "stem (i).ext";
// a candidate longer than `limit` bytes is shortened before its extension.
std::string candidateName(const std::string& name, int i, std::size_t limit = 255);

}  // namespace kp::drive
