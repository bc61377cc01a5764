#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kp::memory {

namespace {

struct Mapping {
    std::uintptr_t start = 0, end = 0;
    bool readOnlyFile = false;  // a read-only private mapping of a file
    bool noCopies = false;      // its "Anonymous" line says 0 kB
};

// /proc/self/smaps: for each mapping a line "start-end perms offset dev inode
// path", then lines "Key: value", of which "Anonymous" counts private copies.
std::vector<Mapping> readMappings() {
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first)) continue;
        if (first.ends_with(':')) {
            std::uint64_t kib = 0;
            if (first == "Anonymous:" && !out.empty() && fields >> kib) out.back().noCopies = kib == 0;
            continue;
        }
        auto dash = first.find('-');
        std::string perms, offset, dev, inode, path;
        if (dash == std::string::npos || !(fields >> perms >> offset >> dev >> inode)) continue;
        std::getline(fields >> std::ws, path);
        Mapping m;
        try {
            m.start = std::stoull(first.substr(0, dash), nullptr, 16);
            m.end = std::stoull(first.substr(dash + 1), nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        m.readOnlyFile = perms.size() == 4 && perms[1] == '-' && perms[3] == 'p' && path.starts_with('/') &&
                         !path.ends_with(" (deleted)");
        out.push_back(m);
    }
    return out;
}

}  // namespace

void releaseLoadedPages() {
    auto mappings = readMappings();
    for (const auto& m : mappings)
        if (m.readOnlyFile && m.noCopies && m.end > m.start)
            (void)::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED);
}

}  // namespace kp::memory
