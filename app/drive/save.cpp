#include "drive/save.h"

#include "platform/uid.h"
#include "platform/files.h"
#include "drive/transfer.h"

namespace kp::drive {

std::string candidateName(const std::string& name, int i) {
    if (i == 0) return name;
    std::size_t dot = std::string::npos;
    for (std::size_t k = name.size(); k-- > 0;) {
        if (name[k] == '/' || name[k] == '\\') break;
        if (name[k] == '.') {
            dot = k;
            break;
        }
    }
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    return stem + " (" + std::to_string(i) + ")" + ext;
}

Result<std::string> save(const Store& s, const Context& ctx, Reader& content, const ProgressFn& progress,
                         const Parcel& expected) {
    if (auto r = files::makeDirs(s.Downloads); !r) return fail(r.error());
    const std::string temporary = files::join(s.Downloads, uid() + ".part");
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { (void)files::remove(path); }
    } cleanup{temporary};

    Counter counter(progress);
    TeeReader tee(content, counter);
    // Flushed before it gets its name: a crash never leaves an empty file
    // under a name that looks saved.
    auto copied = transfer(ctx, temporary, tee, true);
    if (!copied) return fail(copied.error());
    if (copied->bytes != expected.Size || copied->digest != expected.Hash)
        return fail("원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.");

    for (int i = 0; i < 10000; ++i) {
        std::string target = files::join(s.Downloads, candidateName(expected.Name, i));
        auto moved = files::moveNew(temporary, target);
        if (!moved) return fail(moved.error());
        if (*moved) return target;
    }
    return fail("같은 이름의 파일이 너무 많습니다.");
}

}  // namespace kp::drive
