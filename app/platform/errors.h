// The operating system's error codes as sentences for the user, in Korean:
// a failure text never mixes in the system's own English.
#pragma once
#include <string>

namespace kp::errors {

// The reason behind a failed system call, e.g. "디스크 공간이 부족합니다".
std::string systemMessage(int code);

}  // namespace kp::errors
