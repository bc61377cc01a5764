// Pull-style byte streams shared by transfers, the service and the HTTP client.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

#include "core/error.h"

namespace kp {

class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to buf.size() bytes; 0 means the end of the input.
    virtual Result<std::size_t> read(std::span<char> buf) = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual Status write(std::string_view bytes) = 0;
};

}  // namespace kp
