// Pull-style byte streams shared by transfers, the service and the HTTP client.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// Reads a text it owns: request bodies made in memory.
class TextReader final : public Reader {
public:
    explicit TextReader(std::string text) : text_(std::move(text)) {}
    Result<std::size_t> read(std::span<char> buf) override {
        std::size_t n = std::min(buf.size(), text_.size() - at_);
        std::copy_n(text_.data() + at_, n, buf.data());
        at_ += n;
        return n;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(text_.size()); }

private:
    std::string text_;
    std::size_t at_ = 0;
};

// At most `limit` bytes of another reader.
class LimitedReader final : public Reader {
public:
    LimitedReader(Reader& inner, std::int64_t limit) : inner_(inner), left_(limit) {}
    Result<std::size_t> read(std::span<char> buf) override {
        if (left_ <= 0) return std::size_t{0};
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(buf.size())));
        auto n = inner_.read(buf.first(want));
        if (n) left_ -= static_cast<std::int64_t>(*n);
        return n;
    }

private:
    Reader& inner_;
    std::int64_t left_;
};

}  // namespace kp
