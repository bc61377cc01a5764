// The Linux kernel's text tables of TCP sockets (/proc/net/tcp and tcp6),
// read for the owners of connections. Behind sockets.h on Linux, where
// netlink diagnostics are not to be had, and under Wine, whose own TCP
// table names no owning processes. One read of the tables serves many
// connections: it costs time in proportion to every socket of the machine.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kp::tcp_tables {

// Addresses and ports in network byte order, as a sockaddr_in holds them.
struct End {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// An accepted connection: the peer's end and ours.
struct Connection {
    End peer;
    End ours;
};

enum class Owner { ours, theirs, unknown };

// For each connection, whether the socket at the peer's end belongs to Unix
// user `uid`; `folder` holds the tables ("/proc/net"). Unknown when no table
// can be read.
std::vector<Owner> owners(const std::string& folder, std::span<const Connection> connections, unsigned long uid);

// The effective user of a process from its status file ("/proc/self/status").
std::optional<unsigned long> effectiveUid(const std::string& statusFile);

}  // namespace kp::tcp_tables
