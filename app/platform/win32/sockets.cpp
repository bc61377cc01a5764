#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace kp::sockets {

namespace {
// A listening socket cannot be shut down on Windows, and cancelling a blocked
// accept() misses one that has not begun yet: a connection of our own wakes
// the accept whenever it comes.
void knock(SOCKET listener) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        if (in->sin_addr.s_addr == htonl(INADDR_ANY)) in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) in6->sin6_addr = in6addr_loopback;
    } else {
        return;
    }
    SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    connect(s, reinterpret_cast<sockaddr*>(&addr), len);
    closesocket(s);
}
}  // namespace

bool peerClosed(std::intptr_t socket) {
    // Winsock reports a peer's close or reset as hang-up; waiting data alone is not one.
    WSAPOLLFD p{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void shutdown(std::intptr_t socket) {
    auto s = static_cast<SOCKET>(socket);
    if (::shutdown(s, SD_BOTH) != 0 && WSAGetLastError() == WSAENOTCONN) {
        BOOL listening = FALSE;
        int len = sizeof listening;
        if (getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &len) == 0 && listening)
            knock(s);
    }
    // A thread blocked on the socket wakes when its pending I/O is cancelled.
    CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

}  // namespace kp::sockets
