// Replacing an executable through a flushed stage file and one rename.
#include "update/copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/sandbox.h"

namespace kp::update {
namespace {

namespace fs = std::filesystem;

class CopyBinary : public kptest::SandboxedTest {
protected:
    std::string write(const std::string& name, const std::string& content) {
        std::string path = sandbox.at(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(sandbox.path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CopyBinary, ReplacesTheDestinationKeepingItsPermissions) {
    std::string src = write("new", std::string(1'000'000, 'n'));
    std::string dst = write("kitepost", "old");
    fs::permissions(dst, fs::perms(0755));
    ASSERT_TRUE(copyBinary(src, dst));
    EXPECT_EQ(content(dst), std::string(1'000'000, 'n'));
    EXPECT_EQ(fs::status(dst).permissions(), fs::perms(0755));
    EXPECT_EQ(names(), (std::vector<std::string>{"kitepost", "new"})) << "no stage file left";
}

TEST_F(CopyBinary, ANewCopyIsPrivateButRunnable) {
    std::string src = write("kitepost", "program");
    std::string dst = sandbox.at("apply-3.0.6");
    ASSERT_TRUE(copyBinary(src, dst));
    EXPECT_EQ(content(dst), "program");
    EXPECT_EQ(fs::status(dst).permissions(), fs::perms::owner_all);
}

TEST_F(CopyBinary, AFailureLeavesTheDestinationAsItWas) {
    std::string dst = write("kitepost", "old");
    EXPECT_FALSE(copyBinary(sandbox.at("missing"), dst));
    EXPECT_EQ(content(dst), "old");
    // A folder cannot be read as a file: the stage file is made, then removed.
    fs::create_directory(sandbox.at("folder"));
    EXPECT_FALSE(copyBinary(sandbox.at("folder"), dst));
    EXPECT_EQ(content(dst), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "kitepost"}));
    EXPECT_FALSE(copyBinary(dst, sandbox.at("no/such/folder/kitepost")));
}

}  // namespace
}  // namespace kp::update
