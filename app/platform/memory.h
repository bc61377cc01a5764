// How the process's heap gives memory back.
#pragma once

namespace kp::memory {
// Large blocks (a long listing's answer, transfer buffers) go back to the
// system as soon as they are freed, instead of staying resident for the next
// request; call first thing in main.
void returnLargeBlocks();
}  // namespace kp::memory
