#include <gtest/gtest.h>

#include "core/text.h"

namespace {

TEST(CollapseSpace, JoinsPiecesWithSingleSpaces) {
    EXPECT_EQ(kp::collapseSpace("  a \t\n b\u3000\u3000c  "), "a b c");
    EXPECT_EQ(kp::collapseSpace("\u2028\u0085 "), "");
    EXPECT_EQ(kp::collapseSpace("한글\u00a0이름"), "한글 이름");
    EXPECT_EQ(kp::collapseSpace("bad\xc3 end"), "bad\ufffd end");
}

}  // namespace
