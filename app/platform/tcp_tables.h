// The Linux kernel's text tables of TCP sockets (/proc/net/tcp and tcp6),
// read for the owner of one connection. Behind sockets.h on Linux, where
// netlink diagnostics are not to be had, and under Wine, whose own TCP
// table names no owning processes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kp::tcp_tables {

// Addresses and ports in network byte order, as a sockaddr_in holds them.
struct End {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

enum class Owner { ours, theirs, unknown };

// Whether the socket whose local end is `peer` and whose remote end is
// `ours` belongs to Unix user `uid`; `folder` holds the tables ("/proc/net").
// Unknown when no table can be read.
Owner owner(const std::string& folder, End peer, End ours, unsigned long uid);

// The effective user of a process from its status file ("/proc/self/status").
std::optional<unsigned long> effectiveUid(const std::string& statusFile);

}  // namespace kp::tcp_tables
