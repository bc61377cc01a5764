#include "shell/main_window.h"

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
    EXPECT_EQ(tickMs, 6000);
    EXPECT_EQ(tickTimerId, 0x4454u);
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
    EXPECT_EQ(trayMessage, 0x8048u);
    struct Case {
        unsigned message;
        TrayEvent event;
    } events[] = {
        {0x202, TrayEvent::open},    {0x203, TrayEvent::open},    {0x400, TrayEvent::open},
        {0x401, TrayEvent::open},    {0x205, TrayEvent::menu},    {0x7B, TrayEvent::menu},
        {0x201, TrayEvent::nothing}, {0x204, TrayEvent::nothing}, {0x200, TrayEvent::nothing},
        {0x402, TrayEvent::nothing}, {0, TrayEvent::nothing},
    };
    for (const auto& e : events) EXPECT_EQ(trayEventOf(e.message), e.event) << std::hex << e.message;
    EXPECT_EQ(trayChoiceOf(101), TrayChoice::open);
    EXPECT_EQ(trayChoiceOf(102), TrayChoice::quit);
    for (int id : {0, 100, 103, -1}) EXPECT_EQ(trayChoiceOf(id), TrayChoice::none) << id;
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
