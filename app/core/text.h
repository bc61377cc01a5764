// Unicode text helpers over UTF-8.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kp {
// Removes Unicode white space at both ends.
std::string trimSpace(std::string_view s);
// Splits at runs of Unicode white space and joins the pieces with single
// spaces (none at either end); invalid bytes become U+FFFD.
std::string collapseSpace(std::string_view s);
// The number of code points (invalid bytes count one each).
std::size_t codePoints(std::string_view s);
// Equal without regard to ASCII letter case (JSON member names, device names).
bool equalFoldAscii(std::string_view a, std::string_view b);
// Full Unicode case folding, for comparing names without regard to case.
std::string caseFold(std::string_view s);
}  // namespace kp
