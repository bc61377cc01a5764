#include <gtest/gtest.h>

#include <thread>

#include "core/context.h"

namespace {

using namespace kp;
using namespace std::chrono_literals;

TEST(Context, ChildrenEndWithTheirParentOrTheirDeadline) {
    auto root = Context::cancellable();
    auto child = root.withTimeout(1h);
    EXPECT_FALSE(child.err());

    auto quick = root.withTimeout(1ms);
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(quick.err());
    EXPECT_EQ(quick.err()->kind, ErrorKind::deadline);
    EXPECT_FALSE(root.err()) << "a child's deadline never ends its parent";

    root.cancel();
    ASSERT_TRUE(child.err());
    EXPECT_TRUE(child.err()->cancelled());
    EXPECT_TRUE(quick.err()->cancelled()) << "a cancellation says so even past a deadline";
}

TEST(Context, ACancelledChildLeavesItsParentAlone) {
    auto root = Context::cancellable();
    auto child = root.withCancel();
    auto grandchild = child.withTimeout(1h);
    EXPECT_FALSE(child.err());
    child.cancel();
    ASSERT_TRUE(grandchild.err());
    EXPECT_TRUE(grandchild.err()->cancelled());
    EXPECT_FALSE(root.err());

    auto other = root.withCancel();
    auto quick = root.withTimeout(1ms);
    auto late = quick.withCancel();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(late.err()->kind, ErrorKind::deadline) << "a parent's deadline passes to the child";
    root.cancel();
    EXPECT_TRUE(other.err()->cancelled());
}

TEST(Context, TheProbeCancelsOnceTheRequesterIsGone) {
    bool there = true;
    int asked = 0;
    auto ctx = Context::cancellable([&] {
        ++asked;
        return there;
    });
    EXPECT_FALSE(ctx.err());
    there = false;
    EXPECT_TRUE(ctx.err()->cancelled());
    there = true;
    EXPECT_TRUE(ctx.err()->cancelled()) << "once gone, always gone";
    EXPECT_EQ(asked, 2);
}

TEST(Context, SleepWakesWhenTheContextEnds) {
    auto ctx = Context::cancellable();
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        ctx.cancel();
    });
    auto start = Clock::now();
    auto r = ctx.sleep(10s);
    t.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().cancelled());
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(Context().sleep(1ms));
}

TEST(Context, TheEarliestDeadlineCounts) {
    Context none;
    EXPECT_FALSE(none.deadline());
    auto outer = none.withTimeout(1h);
    auto inner = outer.withTimeout(2h);
    EXPECT_EQ(inner.deadline(), outer.deadline());
}

}  // namespace
