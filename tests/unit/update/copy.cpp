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

TEST_F(CopyBinary, WhatStopsAReplacementIsFoundBeforeAndLeavesNothing) {
    std::string dst = write("kitepost", "old");
    EXPECT_EQ(cannotReplace(dst, 1'000'000), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"kitepost"})) << "the trial file is gone";
    EXPECT_EQ(cannotReplace(sandbox.at("gone/kitepost"), 1), "프로그램 폴더에 쓸 수 없습니다");
    auto tooBig = cannotReplace(dst, std::int64_t(1) << 62);
    ASSERT_TRUE(tooBig);
    EXPECT_TRUE(tooBig->starts_with("디스크 공간이 부족합니다 (")) << *tooBig;
}

TEST(StageName, OnlyTheNamesCopyBinaryMakes) {
    for (const char* ours : {"stage-0", "stage-4294967295", "stage-12"}) EXPECT_TRUE(stageName(ours)) << ours;
    for (const char* other : {"stage-", "stage-12a", "stage-notes.txt", "Stage-12", "stage-12345678901", "xstage-1",
                              "stage--1", "kitepost"})
        EXPECT_FALSE(stageName(other)) << other;
}

}  // namespace
}  // namespace kp::update
