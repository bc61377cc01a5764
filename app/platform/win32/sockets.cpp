#include "platform/sockets.h"

#include <winsock2.h>

namespace kp::sockets {

bool peerClosed(std::intptr_t socket) {
    // Winsock reports a peer's close or reset as hang-up; waiting data alone is not one.
    WSAPOLLFD p{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void shutdown(std::intptr_t socket) {
    auto s = static_cast<SOCKET>(socket);
    ::shutdown(s, SD_BOTH);
    // A listening socket has nothing to shut down, and a thread blocked in
    // accept() only wakes when its pending I/O is cancelled.
    CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

}  // namespace kp::sockets
