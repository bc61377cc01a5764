#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace kp::sockets {
// True when the peer of a connected socket has closed or reset it. Cheap: one
// non-blocking poll.
bool peerClosed(std::intptr_t socket);
// Shuts a socket down both ways, waking a thread blocked on it.
void shutdown(std::intptr_t socket);
// Whether the other end of an accepted loopback TCP connection is a socket
// of this process's own OS user. Every user of the machine can reach a
// loopback port; an owner that cannot be told counts as someone else.
bool peerIsOurs(std::intptr_t socket);
// The same for many connections at once, in their order: cheaper where the
// system's table of connections must be read whole.
std::vector<bool> peersAreOurs(std::span<const std::intptr_t> sockets);
}  // namespace kp::sockets
