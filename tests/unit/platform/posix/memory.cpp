// Giving back loaded pages: a read-only file mapping leaves the resident set
// and reads the same afterwards; a mapping holding private copies keeps them.
#include "platform/memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crypto.h"

namespace {

constexpr std::size_t kSize = 4 << 20;

// The "Rss" of the mapping that starts at `at`, in KiB, from /proc/self/smaps.
long residentKiB(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!first.ends_with(':')) {
            inside = std::stoull(first.substr(0, first.find('-')), nullptr, 16) == reinterpret_cast<std::uintptr_t>(at);
        } else if (inside && first == "Rss:") {
            long kib = -1;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

struct Mapped : testing::Test {
    std::string path;
    int fd = -1;
    void SetUp() override {
        char name[] = "/tmp/kp-memory-XXXXXX";
        fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
        std::string bytes(kSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
    char* map(int prot) { return static_cast<char*>(::mmap(nullptr, kSize, prot, MAP_PRIVATE, fd, 0)); }
    static std::string digest(const char* p) { return kp::crypto::sha256Hex(std::string_view(p, kSize)); }
};

TEST_F(Mapped, AReadOnlyFileMappingLeavesTheResidentSetAndReadsTheSame) {
    char* p = map(PROT_READ);
    ASSERT_NE(p, MAP_FAILED);
    std::string before = digest(p);
    ASSERT_GE(residentKiB(p), 4000);

    kp::memory::releaseLoadedPages();
    EXPECT_LT(residentKiB(p), 100);
    EXPECT_EQ(digest(p), before);
    ::munmap(p, kSize);
}

TEST_F(Mapped, AMappingWithPrivateCopiesKeepsThem) {
    // As the loader leaves relocated data: written, then made read-only.
    char* p = map(PROT_READ | PROT_WRITE);
    ASSERT_NE(p, MAP_FAILED);
    for (std::size_t i = 0; i < kSize; i += 4096) p[i] = 'x';
    ASSERT_EQ(::mprotect(p, kSize, PROT_READ), 0);
    std::string before = digest(p);

    kp::memory::releaseLoadedPages();
    EXPECT_EQ(digest(p), before);
    EXPECT_EQ(p[0], 'x');
    ::munmap(p, kSize);
}

}  // namespace
