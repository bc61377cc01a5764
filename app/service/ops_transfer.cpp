// Sending and saving through the service; progress is published for the
// page's polls through the app record's atomics.
#include "drive/download.h"
#include "drive/upload.h"
#include "service/operations.h"

namespace kp::service {

namespace {
// Clears a published pointer when the request ends, however it ends.
template <class T>
struct Published {
    std::atomic<std::shared_ptr<T>>& slot;
    ~Published() { slot.store(nullptr); }
};

}  // namespace

Result<Json> send(Call& c) {
    c.s.Target = c.query.get("room");
    auto name = formDecode(c.ex.header("X-Name"));
    if (!name) return fail(name.error());

    auto status = std::make_shared<UploadStatus>();
    status->ticket = c.query.get("ticket");
    c.app.upload.store(status);
    Published<UploadStatus> published{c.app.upload};

    auto length = c.ex.contentLength();
    drive::UploadRequest req;
    req.dataFolder = c.app.dataFolder();
    req.name = *name;
    req.body = &c.ex.body();
    req.size = length ? static_cast<std::int64_t>(*length) : -1;
    req.memo = c.query.has("memo");
    req.progress = [&app = c.app](std::int64_t n) { app.done.store(n); };
    req.status = status.get();
    if (auto r = c.drive().upload(c.ex.ctx(), req); !r) return fail(r.error());
    return status->id;
}

Result<Json> save(Call& c) {
    c.app.download.store(std::make_shared<const std::string>(c.query.get("download")));
    Published<const std::string> published{c.app.download};
    auto path = c.drive().download(c.ex.ctx(), c.query.get("id"),
                                                     [&app = c.app](std::int64_t n) { app.done.fetch_add(n); });
    if (!path) return fail(path.error());
    return *path;
}

}  // namespace kp::service
