#pragma once
#include <cstdint>

namespace kp::sockets {
// True when the peer of a connected socket has closed or reset it. Cheap: one
// non-blocking poll.
bool peerClosed(std::intptr_t socket);
// Shuts a socket down both ways, waking a thread blocked on it.
void shutdown(std::intptr_t socket);
}  // namespace kp::sockets
