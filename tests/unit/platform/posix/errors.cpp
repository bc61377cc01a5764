// System error codes read as Korean sentences, never the system's English.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"

namespace {

TEST(SystemMessage, EveryCodeReadsInKorean) {
    for (int code = 0; code < 200; ++code) {
        std::string text = kp::errors::systemMessage(code);
        ASSERT_FALSE(text.empty()) << code;
        for (char ch : text) EXPECT_FALSE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) << code << ": " << text;
    }
    EXPECT_EQ(kp::errors::systemMessage(ENOSPC), "디스크 공간이 부족합니다");
    EXPECT_EQ(kp::errors::systemMessage(ENAMETOOLONG), "이름이 너무 깁니다");
    EXPECT_EQ(kp::errors::systemMessage(4242), "시스템 오류 (코드 4242)");
}

}  // namespace
