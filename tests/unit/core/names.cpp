#include <gtest/gtest.h>

#include "core/names.h"

namespace {

struct NameCase {
    const char* name;
    bool ok;
};

class ValidName : public testing::TestWithParam<NameCase> {};

TEST_P(ValidName, FollowsTheWindowsRules) {
    auto c = GetParam();
    EXPECT_EQ(kp::valid(c.name), c.ok) << "name: \"" << c.name << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, ValidName,
                         testing::Values(
                             // Plain names and near-misses of device names.
                             NameCase{"report.pdf", true}, NameCase{"con1", true}, NameCase{"lpt", true},
                             NameCase{"COM0", true}, NameCase{"comfy.txt", true}, NameCase{"사진 1.png", true},
                             NameCase{".env", true}, NameCase{"archive.tar.gz", true}, NameCase{"a..b", true},
                             // Empty, dots, paths.
                             NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                             NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"/etc", false},
                             NameCase{"\\x", false}, NameCase{"../x", false}, NameCase{"C:x", false},
                             NameCase{"x:y", false},
                             // Endings.
                             NameCase{"name.", false}, NameCase{"name ", false},
                             // Device names, any case, with extensions or trailing spaces.
                             NameCase{"nul", false}, NameCase{"Com1", false}, NameCase{"LPT9", false},
                             NameCase{"CONOUT$", false}, NameCase{"conin$", false}, NameCase{"NUL.txt", false},
                             NameCase{"aux .log", false}, NameCase{"COM\u00b9", false}, NameCase{"lpt\u00b3.x", false},
                             NameCase{"PRN", false},
                             // Characters no Windows file name may hold.
                             NameCase{"what?", false}, NameCase{"a|b", false}, NameCase{"line\nbreak", false},
                             NameCase{"cr\rx", false}, NameCase{"star*", false}, NameCase{"q\"uote", false},
                             NameCase{"<tag>", false}));

TEST(ValidName, RefusesAnEmbeddedNul) {
    EXPECT_FALSE(kp::valid(std::string_view("a\0b", 3)));
}

}  // namespace
