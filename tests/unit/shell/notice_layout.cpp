#include <gtest/gtest.h>

#include "shell/notice_layout.h"

namespace {

using kp::shell::Box;
using kp::shell::layoutNotice;
using kp::shell::px;

TEST(NoticeLayout, PxRoundsToTheNearestPixel) {
    EXPECT_EQ(px(332, 96), 332);
    EXPECT_EQ(px(332, 144), 498);
    EXPECT_EQ(px(14, 120), 18);  // 17.5 rounds up
    EXPECT_EQ(px(13, 120), 16);  // 16.25
    EXPECT_EQ(px(1, 72), 1);     // 0.75
}

struct Placement {
    int dpi;
    Box work, window;
    int corner;
};
class NoticePlacement : public testing::TestWithParam<Placement> {};

TEST_P(NoticePlacement, SitsInTheWorkAreasBottomRightCorner) {
    auto c = GetParam();
    auto l = layoutNotice(c.work, c.dpi);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->window, c.window);
    EXPECT_EQ(l->corner, c.corner);
    EXPECT_EQ(l->dpi, c.dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoticePlacement,
    testing::Values(
        // A wide screen with a taskbar at the bottom.
        Placement{96, {0, 0, 1920, 1040}, {1920 - 14 - 332, 1040 - 14 - 104, 332, 104}, 26},
        Placement{144, {0, 0, 2560, 1400}, {2560 - 21 - 498, 1400 - 21 - 156, 498, 156}, 39},
        Placement{192, {0, 0, 3840, 2080}, {3840 - 28 - 664, 2080 - 28 - 208, 664, 208}, 52},
        // A second monitor to the right and below.
        Placement{96, {1920, 200, 1280, 1024}, {1920 + 1280 - 14 - 332, 200 + 1024 - 14 - 104, 332, 104}, 26},
        // A work area narrower than the card plus 24 units.
        Placement{96, {0, 0, 300, 600}, {300 - 14 - 276, 600 - 14 - 104, 276, 104}, 26},
        Placement{192, {0, 0, 500, 600}, {500 - 28 - 452, 600 - 28 - 208, 452, 208}, 52}));

TEST(NoticeLayout, NoRoomNoPopup) {
    EXPECT_FALSE(layoutNotice({0, 0, 24, 600}, 96));
    EXPECT_FALSE(layoutNotice({0, 0, 10, 600}, 96));
    EXPECT_TRUE(layoutNotice({0, 0, 25, 600}, 96));
}

TEST(NoticeLayout, TheCardAtNinetySixDpi) {
    auto l = *layoutNotice({0, 0, 1920, 1080}, 96);
    EXPECT_EQ(l.header, (Box{0, 0, 332, 34}));
    EXPECT_EQ(l.name.box, (Box{16, 0, 332 - 46 - 16, 34}));
    EXPECT_EQ(l.name.size, 14);
    EXPECT_EQ(l.name.weight, 700);
    EXPECT_EQ(l.mark.box, (Box{332 - 28, 0, 28, 34}));
    EXPECT_EQ(l.mark.size, 20);
    EXPECT_EQ(l.mark.weight, 400);
    EXPECT_EQ(l.bold.box, (Box{16, 41, 332 - 14 - 16, 27}));
    EXPECT_EQ(l.bold.size, 15);
    EXPECT_EQ(l.bold.weight, 700);
    EXPECT_EQ(l.detail.box, (Box{16, 68, 332 - 14 - 16, 25}));
    EXPECT_EQ(l.detail.size, 13);
    EXPECT_EQ(l.detail.weight, 400);
    EXPECT_EQ(l.bold.colour.r, 34);
    EXPECT_EQ(l.detail.colour.b, 95);
}

TEST(NoticeLayout, TheCloseBoxIsTheTopRight42By40) {
    for (int dpi : {96, 192}) {
        auto l = *layoutNotice({0, 0, 1920, 1080}, dpi);
        int w = l.window.width;
        EXPECT_TRUE(l.closeBox.contains(w - px(42, dpi), 0)) << dpi;
        EXPECT_TRUE(l.closeBox.contains(w - 1, px(40, dpi) - 1)) << dpi;
        EXPECT_FALSE(l.closeBox.contains(w - px(42, dpi) - 1, 0)) << dpi;
        EXPECT_FALSE(l.closeBox.contains(w - 1, px(40, dpi))) << dpi;
    }
}

}  // namespace
