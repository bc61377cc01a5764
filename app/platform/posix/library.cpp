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

// The loader's reason in Korean: the library it could not find is the part
// before the first ": " of its English text (a path or a file name).
std::string loadFailure(const char* detail) {
    std::string text = detail ? detail : "";
    std::string what = text.substr(0, text.find(": "));
    if (text.find("cannot open shared object file") != std::string::npos)
        return "데스크톱 화면에 필요한 라이브러리가 설치되어 있지 않습니다(" + what + ").";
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
    void* handle = nullptr;
    if (written) handle = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = written ? ::dlerror() : nullptr;
        ::close(fd);
        if (!written) return fail(written.error());
        return fail(loadFailure(why));
    }
    // The descriptor stays open with the library: the loader knows a loaded
    // library by its name, and a later image under a reused descriptor number
    // would be taken for this one.
    void* address = ::dlsym(handle, entry);
    if (!address) return fail("데스크톱 화면 모듈이 이 프로그램과 맞지 않습니다.");
    return address;
}

}  // namespace kp::library
