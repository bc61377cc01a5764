// Small secrets on disk (the refresh token, upload session addresses), sealed
// for the current user and replaced in one step.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace kp::sealed {

// Seals (true) or unseals (false) one byte string; empty input fails.
Result<std::string> protect(std::string_view bytes, bool seal);
// Seals the bytes and replaces the file at `path` with the sealed blob.
Status secret(const std::string& path, std::string_view bytes);
// The unsealed content of the file; empty on any failure.
std::string reveal(const std::string& path);

}  // namespace kp::sealed
