#include "platform/library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // kernels from 6.3 refuse to map a memory file as code without it where so configured
#endif

namespace kp::library {

namespace {

// The loader's reason in Korean. Its text, in the system's language, starts
// with the object it failed on: when that is not the image at `path` but a
// library the image needs, the library is named.
std::string loadFailure(const std::string& path, const char* detail) {
    std::string text = detail ? detail : "";
    std::string object = text.substr(0, text.find(": "));
    if (!object.empty() && object != path && object.find('/') == std::string::npos)
        return "데스크톱 화면에 필요한 라이브러리를 불러올 수 없습니다(" + object + ").";
    return "데스크톱 화면 모듈을 불러오지 못했습니다.";
}

Status writeAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("데스크톱 화면 모듈을 준비하지 못했습니다: " + errors::systemMessage(errno) + ".");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return ok();
}

}  // namespace

Result<void*> loadImage(std::span<const unsigned char> image, const std::string& name, const char* entry) {
    // A memory file holds the image: nothing is written to disk, and the
    // loader maps it like any library file through its /proc name.
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);  // before 6.3
    if (fd < 0) return fail("데스크톱 화면 모듈을 준비하지 못했습니다: " + errors::systemMessage(errno) + ".");
    auto written = writeAll(fd, image);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = written ? ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle) {
        const char* why = written ? ::dlerror() : nullptr;
        ::close(fd);
        if (!written) return fail(written.error());
        return fail(loadFailure(path, why));
    }
    // The descriptor stays open with the library: the loader knows a loaded
    // library by its name, and a later image under a reused descriptor number
    // would be taken for this one.
    void* address = ::dlsym(handle, entry);
    if (!address) return fail("데스크톱 화면 모듈이 이 프로그램과 맞지 않습니다.");
    return address;
}

}  // namespace kp::library
