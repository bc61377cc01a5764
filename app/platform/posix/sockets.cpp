#include "platform/sockets.h"

#include <poll.h>
#include <sys/socket.h>

namespace kp::sockets {

bool peerClosed(std::intptr_t socket) {
    pollfd p{static_cast<int>(socket), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void shutdown(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace kp::sockets
