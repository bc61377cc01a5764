#pragma once

namespace kp::signals {
// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts
// later; call first thing in main.
void blockTermination();
// Waits until SIGINT or SIGTERM arrives.
void waitForTermination();
}  // namespace kp::signals
