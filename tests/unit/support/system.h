// The few system calls the tests make themselves, for Linux and Windows.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KPTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KPTEST_ASAN 1
#endif
#endif
#ifdef KPTEST_ASAN
// From the sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kptest {

// True when the tests run under Wine rather than on Windows itself.
inline bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine's DPAPI does not check a blob's integrity: a changed or lengthened
// blob may still open there (Windows itself refuses it).
inline bool sealingWithoutIntegrity() { return underWine(); }

// The permission bits of a file; none where the system has no such bits
// (Windows: files inherit the ACL of the user's profile folder).
inline std::optional<unsigned> fileMode(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0u;
    return static_cast<unsigned>(st.st_mode & 0777);
#endif
}

// True when the peer of a connected socket closed its side within `limit`.
template <class Native>
bool peerGone(Native s, std::chrono::milliseconds limit) {
    char c;
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, static_cast<INT>(limit.count())) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    return ::recv(static_cast<SOCKET>(s), &c, 1, MSG_PEEK) <= 0;
#else
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    return ::recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
#endif
}

// The memory the process holds in RAM now.
inline long residentBytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS m{};
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return static_cast<long>(m.WorkingSetSize);
#else
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
#endif
}

// The memory the process holds for its data now, to see whether something
// grows with a transfer. Under AddressSanitizer freed blocks wait in its
// quarantine (256 MiB) and stay resident, so resident memory grows with
// every byte ever allocated; there the blocks still allocated are counted.
inline long heldBytes() {
#ifdef KPTEST_ASAN
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

}  // namespace kptest
