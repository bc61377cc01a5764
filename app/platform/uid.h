#pragma once
#include <string>

namespace kp {
// A fresh random identifier: 32 lowercase hexadecimal characters from 16
// cryptographically random bytes.
std::string uid();
}  // namespace kp
