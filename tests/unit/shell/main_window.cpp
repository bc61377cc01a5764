#include "shell/main_window.h"
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace kp::shell {
namespace {

TEST(MainWindow, ClosingHidesWhileTheIconShowsMinimizesWithoutAndEndsOnlyWhenExiting) {
    struct Case {
        bool exiting, iconShown;
        CloseAction action;
        int iconAsked;
    } cases[] = {
        {false, true, CloseAction::hide, 1},
        {false, false, CloseAction::minimize, 1},
        {true, true, CloseAction::destroy, 0},
        {true, false, CloseAction::destroy, 0},
    };
    for (const auto& c : cases) {
        int asked = 0;
        EXPECT_EQ(closeAction(c.exiting, [&] { return ++asked, c.iconShown; }), c.action) << c.exiting << c.iconShown;
        EXPECT_EQ(asked, c.iconAsked);
    }
}

TEST(MainWindow, TheHeartbeatRetriesTheIconAndRefreshesUntilExiting) {
    EXPECT_EQ(tray::tickMs, 6000u);
    for (bool shown : {true, false}) {
        int asked = 0;
        EXPECT_TRUE(tick(false, [&] { return ++asked, shown; }));
        EXPECT_EQ(asked, 1);
    }
    int asked = 0;
    EXPECT_FALSE(tick(true, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 0);
}

TEST(MainWindow, TheTrayIconsEventsAndMenuCommands) {
    struct Case {
        unsigned message;
        tray::Event event;
    } events[] = {
        {0x202, tray::Event::open},    {0x203, tray::Event::open},    {0x400, tray::Event::open},
        {0x401, tray::Event::open},    {0x205, tray::Event::menu},    {0x7B, tray::Event::menu},
        {0x201, tray::Event::nothing}, {0x204, tray::Event::nothing}, {0x200, tray::Event::nothing},
        {0x402, tray::Event::nothing}, {0, tray::Event::nothing},
    };
    for (const auto& e : events) EXPECT_EQ(tray::eventOf(e.message), e.event) << std::hex << e.message;
    EXPECT_EQ(tray::openId, 101u);
    EXPECT_EQ(tray::quitId, 102u);
}

TEST(MainWindow, CleanUpsRunInTheReverseOrderOfSetUpOnceAlsoAfterAHalfSetUp) {
    std::string ran;
    {
        Cleanups cleanups;
        for (char part : std::string("vtrcup"))  // view, tray, reveal, chats, update schedule, popup
            cleanups.add([&ran, part] { ran += part; });
        cleanups.run();
        EXPECT_EQ(ran, "pucrtv");
    }
    EXPECT_EQ(ran, "pucrtv");  // not again at the end

    ran.clear();
    {
        Cleanups cleanups;
        cleanups.add([&] { ran += 'v'; });
        cleanups.add([&] { ran += 't'; });
        // the set-up failed here
    }
    EXPECT_EQ(ran, "tv");
}

}  // namespace
}  // namespace kp::shell
