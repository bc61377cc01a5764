#include "drive/transfer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/crypto.h"
#include "platform/files.h"

namespace kp::drive {

namespace {

constexpr std::size_t blockSize = 1 << 20;

// SHA-256 on a thread of its own: a block is hashed while the copy reads and
// writes the next one, so the data still passes once and the copy does not
// wait for the hash. One block is in its hands at a time.
class BackgroundHash {
public:
    BackgroundHash() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the copy hashes each block itself.
        }
    }
    ~BackgroundHash() { stop(); }
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;

    // Hands over a block, which stays untouched until the next settle().
    void add(std::string_view block) {
        if (!thread_.joinable()) {
            hash_.update(block);
            return;
        }
        std::lock_guard lk(mu_);
        pending_ = block;
        cv_.notify_all();
    }

    // Waits until the block handed over last has been hashed.
    void settle() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !pending_; });
    }

    std::string hexDigest() {
        stop();
        return hash_.hexDigest();
    }

private:
    void run() {
        std::unique_lock lk(mu_);
        for (;;) {
            cv_.wait(lk, [&] { return pending_ || stopping_; });
            if (!pending_) return;
            std::string_view block = *pending_;
            lk.unlock();
            hash_.update(block);
            lk.lock();
            pending_.reset();
            cv_.notify_all();
        }
    }

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lk(mu_);
            stopping_ = true;
            cv_.notify_all();
        }
        thread_.join();
    }

    crypto::Sha256 hash_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::string_view> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

Result<Copied> transfer(const Context& ctx, const std::string& path, Reader& in, bool durable) {
    auto out = files::Output::create(path);
    if (!out) return fail(out.error());

    Copied copied;
    // Two buffers: one being hashed, one being read into and written.
    std::vector<char> buffers[2] = {std::vector<char>(blockSize), std::vector<char>(blockSize)};
    Status loop = ok();
    {
        BackgroundHash hash;
        for (int turn = 0;; turn ^= 1) {
            if (auto e = ctx.err()) {
                loop = fail(*e);
                break;
            }
            auto& buf = buffers[turn];
            auto n = in.read(buf);
            if (!n) {
                loop = fail(n.error());
                break;
            }
            if (*n == 0) break;
            std::string_view bytes(buf.data(), *n);
            if (auto w = (*out)->write(bytes); !w) {
                loop = w;
                break;
            }
            hash.settle();
            hash.add(bytes);
            copied.bytes += static_cast<std::int64_t>(*n);
        }
        if (loop) copied.digest = hash.hexDigest();
    }
    if (loop && durable) loop = (*out)->sync();
    auto closed = (*out)->close();
    if (!loop || !closed) {
        (void)files::remove(path);
        return fail(!loop ? loop.error() : closed.error());
    }
    return copied;
}

}  // namespace kp::drive
