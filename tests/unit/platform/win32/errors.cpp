// Windows error codes read as Korean sentences, never the system's English.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include "platform/errors.h"

namespace {

TEST(SystemMessage, EveryCodeReadsInKorean) {
    for (int code = 0; code < 1400; ++code) {
        std::string text = kp::errors::systemMessage(code);
        ASSERT_FALSE(text.empty()) << code;
        for (char ch : text) EXPECT_FALSE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) << code << ": " << text;
    }
    EXPECT_EQ(kp::errors::systemMessage(ERROR_DISK_FULL), "디스크 공간이 부족합니다");
    EXPECT_EQ(kp::errors::systemMessage(ERROR_FILENAME_EXCED_RANGE), "이름이 너무 깁니다");
    EXPECT_EQ(kp::errors::systemMessage(WSAEADDRINUSE), "주소가 이미 사용 중입니다");
    EXPECT_EQ(kp::errors::systemMessage(4242), "시스템 오류 (코드 4242)");
}

}  // namespace
