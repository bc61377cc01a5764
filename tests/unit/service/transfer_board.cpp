// A clean quit and the running transfer: cancelled, waited for, never longer
// than the grace it is given.
#include <gtest/gtest.h>

#include <thread>

#include "service/transfer_board.h"

namespace {

using namespace std::chrono_literals;
using kp::Clock;
using kp::service::TransferBoard;

TEST(TransferBoardQuit, CancelsTheRunningTransferAndWaitsForItsCleanUp) {
    TransferBoard board;
    kp::Context request = kp::Context::cancellable();
    std::atomic<bool> cleanedUp{false}, started{false};
    std::thread transfer([&] {
        auto running = board.run(request);
        started = true;
        while (!running.ctx().done()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);  // its clean-up
        cleanedUp = true;
    });
    while (!started) std::this_thread::sleep_for(1ms);
    auto began = Clock::now();
    board.quit(2s);
    EXPECT_TRUE(cleanedUp);
    EXPECT_LT(Clock::now() - began, 1s);
    EXPECT_FALSE(request.done()) << "the request itself is left alone";
    transfer.join();

    // What starts after the quit is over before it begins.
    auto late = board.run(request);
    EXPECT_TRUE(late.ctx().done());
}

TEST(TransferBoardQuit, GivesUpWaitingAfterItsGrace) {
    TransferBoard board;
    std::atomic<bool> release{false}, started{false};
    std::thread stuck([&] {
        auto running = board.run(kp::Context());
        started = true;
        while (!release) std::this_thread::sleep_for(1ms);  // deaf to its context
    });
    while (!started) std::this_thread::sleep_for(1ms);
    auto began = Clock::now();
    board.quit(200ms);
    auto took = Clock::now() - began;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 1s);
    release = true;
    stuck.join();
}

TEST(TransferBoardQuit, WithNothingRunningReturnsAtOnce) {
    TransferBoard board;
    auto began = Clock::now();
    board.quit(2s);
    EXPECT_LT(Clock::now() - began, 100ms);
}

}  // namespace
