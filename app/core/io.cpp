#include "core/io.h"

namespace kp {

Result<std::size_t> MeteredReader::read(std::span<char> buf) {
    auto n = inner_.read(buf);
    if (n) {
        offset_ += static_cast<std::int64_t>(*n);
        current_.store(offset_);
    }
    return n;
}

Result<std::size_t> TeeReader::read(std::span<char> buf) {
    auto n = inner_.read(buf);
    if (n && *n > 0) {
        if (auto w = tap_.write(std::string_view(buf.data(), *n)); !w) return fail(w.error());
    }
    return n;
}

}  // namespace kp
