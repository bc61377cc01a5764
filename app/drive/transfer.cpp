#include "drive/transfer.h"

#include <vector>

#include "platform/crypto.h"
#include "platform/files.h"

namespace kp::drive {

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

}  // namespace kp::drive
