#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <iphlpapi.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/tcp_tables.h"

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

namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h) CloseHandle(h);
    }
};

// The user a process runs as, as a copy of its token's user SID.
std::optional<std::vector<char>> tokenUser(HANDLE process) {
    Handle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.h)) return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<char> info(size);
    if (!GetTokenInformation(token.h, TokenUser, info.data(), size, &size)) return std::nullopt;
    return info;
}

bool sameUser(DWORD pid) {
    if (pid == GetCurrentProcessId()) return true;
    // No process has identifier 0 or 4 of its own: the idle and system pseudo
    // processes own connections that have lost theirs.
    if (pid == 0 || pid == 4) return false;
    Handle process;
    process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process.h) return false;  // another user's process is closed to us
    auto theirs = tokenUser(process.h);
    auto ours = tokenUser(GetCurrentProcess());
    if (!theirs || !ours) return false;
    return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(ours->data())->User.Sid) != FALSE;
}

// The process owning the connection whose local end is the peer's and whose
// remote end is ours, from the system's TCP table.
std::optional<DWORD> owningProcess(const sockaddr_in& ours, const sockaddr_in& peer) {
    std::vector<char> table;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD r = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                      TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (r == NO_ERROR && !table.empty()) break;
        if (r != ERROR_INSUFFICIENT_BUFFER && r != NO_ERROR) return std::nullopt;
        table.assign(size + 16 * sizeof(MIB_TCPROW_OWNER_PID), 0);  // the table may grow meanwhile
        size = static_cast<DWORD>(table.size());
    }
    if (table.empty()) return std::nullopt;
    auto* rows = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const auto& row = rows->table[i];
        // Ports sit in the low 16 bits, in network order like the addresses.
        if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
            row.dwRemoteAddr == ours.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == ours.sin_port)
            return row.dwOwningPid;
    }
    return std::nullopt;
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

bool peerIsOurs(std::intptr_t socket) {
    auto s = static_cast<SOCKET>(socket);
    sockaddr_in ours{}, peer{};
    int len = sizeof ours;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&ours), &len) != 0 || ours.sin_family != AF_INET) return false;
    len = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
    // Wine's TCP table names no owning process (every row says 0); the Unix
    // kernel underneath knows the owner, and its tables are files of the Z: drive.
    if (underWine()) {
        auto uid = tcp_tables::effectiveUid("Z:\\proc\\self\\status");
        auto from = [](const sockaddr_in& a) { return tcp_tables::End{a.sin_addr.s_addr, a.sin_port}; };
        return uid && tcp_tables::owner("Z:\\proc\\net", from(peer), from(ours), *uid) == tcp_tables::Owner::ours;
    }
    auto pid = owningProcess(ours, peer);
    return pid && sameUser(*pid);
}

}  // namespace kp::sockets
