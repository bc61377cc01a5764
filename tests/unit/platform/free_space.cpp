// The free space of a folder's file system, as the system tells it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/sandbox.h"

namespace {

TEST(FreeSpace, WhatTheFileSystemStillTakesAndNoneForAMissingFolder) {
    kptest::Sandbox sandbox;
    auto free = kp::files::freeSpace(sandbox.path().string());
    ASSERT_TRUE(free);
    auto available = static_cast<std::int64_t>(std::filesystem::space(sandbox.path()).available);
    // Other programs write meanwhile: the two readings agree within a margin.
    auto diff = *free > available ? *free - available : available - *free;
    EXPECT_LT(diff, std::int64_t{64} << 20);
    EXPECT_FALSE(kp::files::freeSpace(sandbox.at("missing")));
}

}  // namespace
