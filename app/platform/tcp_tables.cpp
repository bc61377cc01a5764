#include "platform/tcp_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kp::tcp_tables {

namespace {

std::uint16_t hostOrder(std::uint16_t networkPort) {
    auto* b = reinterpret_cast<const unsigned char*>(&networkPort);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

// The kernel prints each address as the 32-bit words it stores, in hex, and
// the port in host order. A dual-stack socket shows an IPv4 end mapped into
// IPv6 (::ffff:a.b.c.d), whose third word is 0x0000ffff in network order.
std::string column(End e, bool six) {
    char text[64];
    const unsigned char mapped[4] = {0, 0, 0xff, 0xff};
    std::uint32_t ffff = 0;
    std::memcpy(&ffff, mapped, sizeof ffff);
    if (six)
        std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", static_cast<unsigned>(ffff),
                      static_cast<unsigned>(e.address),
                      hostOrder(e.port));
    else
        std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(e.address), hostOrder(e.port));
    return text;
}

// A socket in these states belongs to no one that can be told (a time-wait
// remnant and a half-open request report uid 0), or is not a connection.
bool ownerKnown(unsigned state) { return state != 6 && state != 7 && state != 10 && state != 12; }

}  // namespace

Owner owner(const std::string& folder, End peer, End ours, unsigned long uid) {
    bool readAny = false;
    for (bool six : {false, true}) {
        std::ifstream in(folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + (six ? "tcp6" : "tcp"));
        if (!in) continue;
        readAny = true;
        const std::string local = column(peer, six), remote = column(ours, six);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, l, r, state, queues, timer, retransmits;
            unsigned long owner = 0;
            if (!(fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> owner)) continue;
            if (l != local || r != remote) continue;
            unsigned st = static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16));
            return ownerKnown(st) && owner == uid ? Owner::ours : Owner::theirs;
        }
    }
    return readAny ? Owner::theirs : Owner::unknown;
}

std::optional<unsigned long> effectiveUid(const std::string& statusFile) {
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (fields >> real >> effective) return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kp::tcp_tables
