// Text for freedesktop.org desktop entries (the menu and login entries).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kp {

// `program` as the first word of an Exec value: quoted when it holds a space
// or another character the launcher would read, escaped for both the Exec
// rules and the key file's string rules. None when no launcher could take it
// (a line break or another control character).
std::optional<std::string> execProgram(std::string_view program);

// The entry with every "Exec=kitepost" line's program replaced by `program`
// (an execProgram result), arguments kept.
std::string withProgram(std::string_view entry, std::string_view program);

}  // namespace kp
