#include "platform/sealed.h"

#include "platform/uid.h"
#include "platform/files.h"
#include "platform/seal.h"

namespace kp::sealed {

Result<std::string> protect(std::string_view bytes, bool seal) {
    if (bytes.empty()) return fail("빈 인증 정보");
    return seal ? seal::seal(bytes) : seal::unseal(bytes);
}

Status secret(const std::string& path, std::string_view bytes) {
    auto sealed = protect(bytes, true);
    if (!sealed) return fail(sealed.error());
    // A reader sees the old file or the new one, never half of one.
    return files::replace(path, path + uid(), *sealed);
}

std::string reveal(const std::string& path) {
    auto content = files::readAll(path);
    if (!content) return "";
    auto plain = protect(*content, false);
    return plain ? *plain : "";
}

}  // namespace kp::sealed
