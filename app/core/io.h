// Pull-style byte streams shared by transfers, the service and the HTTP client.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Passes reads through and stores the position reached into `current`.
class MeteredReader final : public Reader {
public:
    MeteredReader(Reader& inner, std::int64_t offset, std::atomic<std::int64_t>& current)
        : inner_(inner), offset_(offset), current_(current) {}
    Result<std::size_t> read(std::span<char> buf) override;

private:
    Reader& inner_;
    std::int64_t offset_;
    std::atomic<std::int64_t>& current_;
};

// A writer that only counts: each write reports its length to `fn`.
class Counter final : public Writer {
public:
    explicit Counter(std::function<void(std::int64_t)> fn) : fn_(std::move(fn)) {}
    Status write(std::string_view bytes) override {
        fn_(static_cast<std::int64_t>(bytes.size()));
        return ok();
    }

private:
    std::function<void(std::int64_t)> fn_;
};

// Hands every block read from `inner` to `tap` before passing it on.
class TeeReader final : public Reader {
public:
    TeeReader(Reader& inner, Writer& tap) : inner_(inner), tap_(tap) {}
    Result<std::size_t> read(std::span<char> buf) override;

private:
    Reader& inner_;
    Writer& tap_;
};

}  // namespace kp
