#include "update/release_server.h"

#include "platform/files.h"
#include "platform/http_client.h"

namespace kp::update {

namespace {

Result<http::Response> get(const std::string& url, const ReleaseClient& client) {
    http::Request req;
    req.url = url;
    req.ctx = client.ctx;
    req.timeout = client.limit;
    return http::send(std::move(req));
}

// Copies at most `limit` bytes of `body` into `out` through SHA-256.
Sum copy(Reader& body, Writer& out, std::int64_t limit) {
    LimitedReader limited(body, limit);
    TeeReader tee(limited, out);
    return sum(tee);
}

}  // namespace

Result<Release> read(const std::string& base, std::string_view publicKey, const ReleaseClient& client) {
    auto res = get(base + "/stable.json", client);
    if (!res) return fail(res.error());
    const Error invalid{"invalid signed release"};
    if (res->status != 200) return fail(invalid);
    auto json = decodeJsonPrefix(*res->body, kManifestLimit);
    if (!json) return fail(invalid);
    auto release = releaseFromJson(*json);
    if (!release || !release->verify(publicKey)) return fail(invalid);
    return std::move(*release);
}

Result<std::string> fetch(const std::string& base, const Release& release, const std::string& kind,
                          const std::string& folder, const ReleaseClient& client) {
    const Error invalid{"invalid update"};
    const File* entry = release.file(kind);
    if (!entry || entry->Size < 0) return fail(invalid);

    auto res = get(base + "/releases/" + release.Version + "/kitepost." + kind, client);
    if (!res) return fail(res.error());
    if (res->status != 200) return fail("HTTP " + std::to_string(res->status));

    auto temp = files::createTemp(folder, "kitepost-*." + kind);
    if (!temp) return fail(temp.error());
    Sum got = copy(*res->body, *temp->out, entry->Size + 1);
    Status written = got.error ? fail(*got.error) : temp->out->sync();
    Status closed = temp->out->close();
    if (!written || !closed || got.size != entry->Size || got.hash != entry->Hash) {
        (void)files::remove(temp->path);
        return fail(invalid);
    }
    return temp->path;
}

}  // namespace kp::update
