#include "platform/tcp_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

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
    if (six) {
        const unsigned char mapped[4] = {0, 0, 0xff, 0xff};
        std::uint32_t ffff = 0;
        std::memcpy(&ffff, mapped, sizeof ffff);
        std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", static_cast<unsigned>(ffff),
                      static_cast<unsigned>(e.address), hostOrder(e.port));
    } else {
        std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(e.address), hostOrder(e.port));
    }
    return text;
}

// A socket in these states belongs to no one that can be told (a time-wait
// remnant and a half-open request report uid 0), or is not a connection.
bool ownerKnown(unsigned state) { return state != 6 && state != 7 && state != 10 && state != 12; }

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) text.append(buf, static_cast<std::size_t>(in.gcount()));
    return text;
}

// The next field of a line, skipping the spaces before it.
std::string_view field(std::string_view& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return line = {};
    std::size_t end = line.find(' ', start);
    std::string_view f = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return f;
}

}  // namespace

std::vector<Owner> owners(const std::string& folder, std::span<const Connection> connections, unsigned long uid) {
    std::vector<Owner> out(connections.size(), Owner::unknown);
    bool readAny = false;
    const std::string separator = folder.find('\\') != std::string::npos ? "\\" : "/";
    for (bool six : {false, true}) {
        // Each read walks every socket of the machine: the IPv6 table only
        // for what the IPv4 one did not hold (a dual-stack client).
        if (six && std::find(out.begin(), out.end(), Owner::unknown) == out.end()) break;
        auto text = readWhole(folder + separator + (six ? "tcp6" : "tcp"));
        if (!text) continue;
        readAny = true;
        std::vector<std::pair<std::string, std::string>> wanted;
        for (const auto& c : connections) wanted.emplace_back(column(c.peer, six), column(c.ours, six));
        std::string_view rest = *text;
        rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the column names
        while (!rest.empty()) {
            std::size_t eol = rest.find('\n');
            std::string_view line = rest.substr(0, eol);
            rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
            // sl, local, remote, st, tx:rx queues, timer, retransmits, uid
            std::string_view f[8];
            for (auto& x : f) x = field(line);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                if (out[i] != Owner::unknown || f[1] != wanted[i].first || f[2] != wanted[i].second) continue;
                unsigned state = static_cast<unsigned>(std::strtoul(std::string(f[3]).c_str(), nullptr, 16));
                char* end = nullptr;
                std::string owner(f[7]);
                unsigned long who = std::strtoul(owner.c_str(), &end, 10);
                bool read = !owner.empty() && end && *end == '\0';
                out[i] = read && ownerKnown(state) && who == uid ? Owner::ours : Owner::theirs;
            }
        }
    }
    // Not in the tables: no socket of this machine that we can see.
    if (readAny)
        for (auto& o : out)
            if (o == Owner::unknown) o = Owner::theirs;
    return out;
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
