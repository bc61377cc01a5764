// The lock of a file: one running copy per data folder, one finisher at a
// time.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/sandbox.h"

namespace {

using namespace kp;
namespace fs = std::filesystem;

struct Lock : kptest::SandboxedTest {};

TEST_F(Lock, OneHolderAtATimeAndFreeAgainOnceDropped) {
    std::string path = sandbox.at("main.lock");
    auto first = files::Lock::take(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(*first);
    auto second = files::Lock::take(path);
    ASSERT_TRUE(second) << "held elsewhere is no error";
    EXPECT_FALSE(*second);
    first->reset();
    auto third = files::Lock::take(path);
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
    EXPECT_FALSE(files::Lock::take(sandbox.at("no/such/folder/main.lock")));
}

#ifndef _WIN32
TEST_F(Lock, IsPrivateAndNeverTakenThroughALink) {
    std::string path = sandbox.at("main.lock");
    ASSERT_TRUE(files::Lock::take(path));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    std::string elsewhere = sandbox.at("elsewhere");
    std::string link = sandbox.at("linked.lock");
    fs::create_symlink(elsewhere, link);
    EXPECT_FALSE(files::Lock::take(link)) << "a link in the lock's place is refused";
    EXPECT_FALSE(fs::exists(elsewhere)) << "and nothing is created where it points";
}
#endif

}  // namespace
