// Numbers read from peers: checked, never throwing, never out of their type's
// range. Everything another program sends goes through these.
#pragma once
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace kp {

// A decimal of ASCII digits only (no sign, no space, no "+"), the whole text,
// within T's range.
template <std::integral T>
std::optional<T> parseDecimal(std::string_view s) {
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A JSON value that stands for a whole number in [lo, hi]: an integer, a
// float without a fraction, or a decimal string. Anything else is none.
std::optional<std::int64_t> wholeNumber(const Json& v, std::int64_t lo, std::int64_t hi);

}  // namespace kp
