#include "drive/save.h"

#include <algorithm>

#include "core/text.h"
#include "platform/uid.h"
#include "platform/files.h"
#include "drive/transfer.h"

namespace kp::drive {

namespace {

// At most `bytes` bytes of `text`, never ending inside a UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string candidateName(const std::string& name, int i, std::size_t limit) {
    std::size_t dot = std::string::npos;
    for (std::size_t k = name.size(); k-- > 0;) {
        if (name[k] == '/' || name[k] == '\\') break;
        if (name[k] == '.') {
            dot = k;
            break;
        }
    }
    std::string_view whole(name);
    std::string_view stem = dot == std::string::npos ? whole : whole.substr(0, dot);
    std::string_view ext = dot == std::string::npos ? std::string_view{} : whole.substr(dot);
    std::string suffix = i == 0 ? "" : " (" + std::to_string(i) + ")";
    if (stem.size() + suffix.size() + ext.size() <= limit) return std::string(stem) + suffix + std::string(ext);

    // Too long for the file system: the stem gives way, so the extension
    // (which says what the file is) survives, unless it alone is too long.
    if (suffix.size() + ext.size() >= limit) {
        stem = whole;
        ext = {};
    }
    std::string_view cut = cutUtf8(stem, limit - suffix.size() - ext.size());
    std::size_t keep = cut.find_last_not_of(" .");
    if (keep != std::string_view::npos) cut = cut.substr(0, keep + 1);
    return std::string(cut) + suffix + std::string(ext);
}

namespace {
// Whether a stream still holds a byte; a read error counts as the end.
bool longer(Reader& content) {
    char extra;
    auto n = content.read(std::span<char>(&extra, 1));
    return n && *n > 0;
}
}  // namespace

Result<std::string> save(const Store& s, const Context& ctx, Reader& content, const ProgressFn& progress,
                         const Parcel& expected) {
    if (auto r = files::makeDirs(s.Downloads); !r) return fail(r.error());
    const std::string temporary = files::join(s.Downloads, uid() + ".part");
    struct Cleanup {
        const std::string& path;
        ~Cleanup() { (void)files::remove(path); }
    } cleanup{temporary};

    // Never more than the declared size reaches the disk; one byte beyond it
    // is read only to learn that the content is longer than it should be.
    LimitedReader declared(content, std::max<std::int64_t>(expected.Size, 0));
    Counter counter(progress);
    TeeReader tee(declared, counter);
    // Flushed before it gets its name: a crash never leaves an empty file
    // under a name that looks saved.
    std::unique_ptr<files::Input> claim;  // held until the file has its name
    auto copied = transfer(ctx, temporary, tee, true, &claim);
    if (!copied) return fail(copied.error());
    if (copied->bytes != expected.Size || copied->digest != expected.Hash || longer(content))
        return fail("원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.");

    const std::size_t limit = files::nameLimit(s.Downloads);
    const std::string name = plainText(expected.Name);
    for (int i = 0; i < 10000; ++i) {
        std::string target = files::join(s.Downloads, candidateName(name, i, limit));
        auto moved = files::moveNew(temporary, target);
        if (!moved) return fail(moved.error());
        if (*moved) return target;
    }
    return fail("같은 이름의 파일이 너무 많습니다.");
}

}  // namespace kp::drive
