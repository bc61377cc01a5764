// A spool that passes the cache: what it wrote and read leaves the page cache
// behind it, and every byte reads back as written, also after a seek back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/sandbox.h"

namespace {

using namespace kp;
constexpr std::int64_t MiB = 1 << 20;

// How much of the file at `path` the page cache holds.
std::int64_t cachedBytes(const std::string& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + page - 1) / page);
    ::mincore(map, size, resident.data());
    ::munmap(map, size);
    std::int64_t pages = 0;
    for (unsigned char r : resident) pages += r & 1;
    return pages * page;
}

// One MiB of its own for each index.
std::string block(int i) {
    std::string b(MiB, '\0');
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>((k * 31 + i * 7) & 0xff);
    return b;
}

struct PassCache : kptest::SandboxedTest {
    void SetUp() override {
        struct statfs fs {};
        if (::statfs(sandbox.path().c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
            GTEST_SKIP() << "memory file systems keep every page";
    }
};

TEST_F(PassCache, WrittenAndReadPagesLeaveTheCache) {
    const std::string path = sandbox.at("spool.part");
    constexpr int blocks = 64;
    auto out = files::Output::create(path);
    ASSERT_TRUE(out);
    (*out)->passCache(8 * MiB);
    for (int i = 0; i < blocks; ++i) ASSERT_TRUE((*out)->write(block(i)));
    // The first 8 MiB stay, and the windows still on their way out.
    EXPECT_LE(cachedBytes(path, blocks * MiB), 8 * MiB + 3 * 8 * MiB);

    auto in = (*out)->reader();
    ASSERT_TRUE(in);
    std::string buf(MiB, '\0');
    auto readBlock = [&](int i) {
        std::size_t got = 0;
        while (got < buf.size()) {
            auto n = (*in)->read(std::span<char>(buf).subspan(got));
            ASSERT_TRUE(n);
            ASSERT_GT(*n, 0u);
            got += *n;
        }
        ASSERT_EQ(buf, block(i)) << "block " << i;
    };
    for (int i = 0; i < blocks; ++i) readBlock(i);
    EXPECT_LE(cachedBytes(path, blocks * MiB), 2 * 8 * MiB) << "the reader drops what it has read";

    // A piece sent again reads from the disk, as written.
    ASSERT_TRUE((*in)->seek(20 * MiB));
    for (int i = 20; i < 30; ++i) readBlock(i);
}

TEST_F(PassCache, AFileThatDoesNotPassKeepsItsPages) {
    const std::string path = sandbox.at("kept");
    auto out = files::Output::create(path);
    ASSERT_TRUE(out);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE((*out)->write(block(i)));
    EXPECT_GE(cachedBytes(path, 32 * MiB), 24 * MiB);
}

}  // namespace
