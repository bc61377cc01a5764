// One running copy per data folder: the file whose lock picks the first copy,
// the socket it listens on, and the word a later copy sends it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kp::shell {

inline constexpr std::string_view showWord = "show";

std::string instanceLockPath(const std::string& dataFolder);

// The socket path: in the runtime folder, named by a hash of the data folder,
// so copies with different data folders never meet. A path that would not fit
// a Unix socket address (108 bytes with its terminator) falls back to the data
// folder, to a short name in it; empty when even that is too long (the copy
// then runs without taking hand-overs).
std::string instanceSocketPath(const std::string& dataFolder, const std::string& runtimeFolder);

// The longest path a Unix socket address holds.
inline constexpr std::size_t socketPathLimit = 107;

}  // namespace kp::shell
