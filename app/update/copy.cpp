#include "update/copy.h"

#include <vector>

#include "platform/files.h"

namespace kp::update {

Status copyBinary(const std::string& source, const std::string& destination) {
    auto in = files::Input::open(source);
    if (!in) return fail(in.error());
    auto stage = files::createTemp(files::folderOf(destination), "stage-*", files::permissions(destination).value_or(0700));
    if (!stage) return fail(stage.error());

    Status copied = ok();
    std::vector<char> buf(256 * 1024);
    for (;;) {
        auto n = (*in)->read(buf);
        if (!n) {
            copied = fail(n.error());
            break;
        }
        if (*n == 0) break;
        if (copied = stage->out->write(std::string_view(buf.data(), *n)); !copied) break;
    }
    if (copied) copied = stage->out->sync();
    Status closed = stage->out->close();
    Status result = copied && closed ? files::renameOver(stage->path, destination) : (copied ? closed : copied);
    if (!result) (void)files::remove(stage->path);
    return result;
}

}  // namespace kp::update
