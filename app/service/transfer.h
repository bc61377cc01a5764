// The pieces both transfer directions share: copying a stream into a new
// file while hashing it, and publishing how far a stream has come.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/context.h"
#include "core/io.h"

namespace kp::service {

// Progress of one send, read by progress calls on other threads.
struct UploadStatus {
    std::string ticket;  // set before the status is published, never changed
    std::atomic<std::int64_t> preparing{0};
    std::atomic<std::int64_t> sent{0};
    std::atomic<bool> started{false};
    std::string id;  // written by the upload before it returns
};

struct Copied {
    std::int64_t bytes = 0;
    std::string digest;  // SHA-256 of the bytes, 64 lowercase hexadecimal characters
};

// Copies `in` into a new file at `path` (never an existing one; owner-only),
// hashing on the way, in blocks of 1 MiB, checking `ctx` before each read.
// On any failure the partial file is removed. A `durable` copy is flushed to
// the disk before it counts as done (a file the user keeps, not a spool).
Result<Copied> transfer(const Context& ctx, const std::string& path, Reader& in, bool durable = false);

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

}  // namespace kp::service
