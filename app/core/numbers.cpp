#include "core/numbers.h"

#include <cmath>

namespace kp {

std::optional<std::int64_t> wholeNumber(const Json& v, std::int64_t lo, std::int64_t hi) {
    std::optional<std::int64_t> n;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        // Compared as doubles before any conversion: a cast of an out-of-range
        // double is undefined.
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18 && d >= static_cast<double>(lo) &&
            d <= static_cast<double>(hi))
            n = static_cast<std::int64_t>(d);
    } else if (v.is_string()) {
        n = parseDecimal<std::int64_t>(v.get_ref<const std::string&>());
    }
    if (!n || *n < lo || *n > hi) return std::nullopt;
    return n;
}

}  // namespace kp
