#include "service/transfer.h"

#include <vector>

#include "platform/crypto.h"
#include "platform/files.h"

namespace kp::service {

Result<Copied> transfer(const Context& ctx, const std::string& path, Reader& in, bool durable) {
    auto out = files::Output::create(path);
    if (!out) return fail(out.error());

    crypto::Sha256 hash;
    Copied copied;
    std::vector<char> buf(1 << 20);
    Status loop = ok();
    for (;;) {
        if (auto e = ctx.err()) {
            loop = fail(*e);
            break;
        }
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
        hash.update(bytes);
        copied.bytes += static_cast<std::int64_t>(*n);
    }
    if (loop && durable) loop = (*out)->sync();
    auto closed = (*out)->close();
    if (!loop || !closed) {
        (void)files::remove(path);
        return fail(!loop ? loop.error() : closed.error());
    }
    copied.digest = hash.hexDigest();
    return copied;
}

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

}  // namespace kp::service
