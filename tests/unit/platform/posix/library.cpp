// A library loaded from bytes in memory: its entry answers; a broken image, a
// missing dependency and a missing entry each fail with a Korean sentence.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/library.h"

namespace {

std::vector<unsigned char> bytesOf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoadImage, TheEntryOfALoadedImageAnswers) {
    auto image = bytesOf(KP_FIXTURE_ANSWER);
    ASSERT_FALSE(image.empty());
    auto entry = kp::library::loadImage(image, "fixture", "kp_fixture_answer");
    ASSERT_TRUE(entry) << entry.error().text;
    EXPECT_EQ(reinterpret_cast<int (*)()>(*entry)(), 42);
    image.assign(image.size(), 0);  // the loaded copy is the library's own
    EXPECT_EQ(reinterpret_cast<int (*)()>(*entry)(), 42);
}

TEST(LoadImage, FailuresReadInKorean) {
    auto answer = bytesOf(KP_FIXTURE_ANSWER);
    auto needs = bytesOf(KP_FIXTURE_NEEDS_DEPENDENCY);
    std::vector<unsigned char> garbage(4096, 0x5a), empty;
    std::vector<unsigned char> cut(answer.begin(), answer.begin() + 200);
    struct Case {
        const char* what;
        const std::vector<unsigned char>& image;
        const char* entry;
        std::string text;
    } cases[] = {
        {"not a library", garbage, "kp_fixture_answer", "데스크톱 화면 모듈을 불러오지 못했습니다."},
        {"empty", empty, "kp_fixture_answer", "데스크톱 화면 모듈을 불러오지 못했습니다."},
        {"cut short", cut, "kp_fixture_answer", "데스크톱 화면 모듈을 불러오지 못했습니다."},
        {"a dependency missing", needs, "kp_fixture_answer",
         "데스크톱 화면에 필요한 라이브러리를 불러올 수 없습니다(libkp_fixture_dependency.so)."},
        {"no such entry", answer, "kp_fixture_question", "데스크톱 화면 모듈이 이 프로그램과 맞지 않습니다."},
    };
    for (const auto& c : cases) {
        auto entry = kp::library::loadImage(c.image, "fixture", c.entry);
        ASSERT_FALSE(entry) << c.what;
        EXPECT_EQ(entry.error().text, c.text) << c.what;
    }
}

}  // namespace
