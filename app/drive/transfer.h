// The pieces both transfer directions share: copying a stream into a new
// file while hashing it, and the progress of one send.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/io.h"
#include "platform/files.h"

namespace kp::drive {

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

// Refuses, with the sizes, to write `bytes` more into `folder` (or, while it
// does not exist yet, the folder it will be made in) unless they leave
// spaceMargin free on its file system: a disk filled to its last byte fails
// every program on it, this one's state files too. A system that cannot tell
// its free space lets them pass.
inline constexpr std::uint64_t spaceMargin = 64ull << 20;
Status roomFor(const std::string& folder, std::int64_t bytes);

// Copies `in` into a new file at `path` (never an existing one; owner-only),
// hashing on the way, in blocks of 1 MiB, checking `ctx` before each read;
// each block is written and hashed on threads of their own while the next is
// read.
// On any failure the partial file is removed. A `durable` copy is flushed to
// the disk before it counts as done (a file the user keeps, not a spool).
// With `reader`, it receives a reader of the new file from its start, which
// keeps the file claimed against start-up's sweep for as long as it lives;
// such a copy is a spool, and past its first GiB it stays out of the page
// cache (files::Output::passCache).
Result<Copied> transfer(const Context& ctx, const std::string& path, Reader& in, bool durable = false,
                        std::unique_ptr<files::Input>* reader = nullptr);

}  // namespace kp::drive
