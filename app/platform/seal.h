// Sealing small secrets for the current user (Secret Service key + AES-GCM on
// Linux, DPAPI on Windows). A sealed blob is unreadable for another user or
// machine. Never blocks for long: an unreachable keyring fails within seconds.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace kp::seal {

Result<std::string> seal(std::string_view plain);
Result<std::string> unseal(std::string_view sealed);

// The sign-in's text when the token cannot be sealed here.
std::string cannotStoreLoginText();

}  // namespace kp::seal
