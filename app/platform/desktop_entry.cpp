#include "platform/desktop_entry.h"

namespace kp {

std::optional<std::string> execProgram(std::string_view program) {
    if (program.empty()) return std::nullopt;
    bool plain = true;
    std::string quoted = "\"";
    for (char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (std::string_view(" \t\"'\\><~|&;$*?#()`%").find(c) != std::string_view::npos) plain = false;
        // Inside quotes the launcher takes these four only after a backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A percent sign would start a field code, quoted or not.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (plain) return std::string(program);
    quoted += '"';
    // The key file reads "\\" as one backslash before the launcher sees it.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string withProgram(std::string_view entry, std::string_view program) {
    constexpr std::string_view key = "Exec=kitepost";
    std::string out;
    std::size_t at = 0;
    while (at < entry.size()) {
        std::size_t end = entry.find('\n', at);
        std::string_view line = entry.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        bool ours = line.starts_with(key) && (line.size() == key.size() || line[key.size()] == ' ');
        if (ours) {
            out += "Exec=";
            out += program;
            out += line.substr(key.size());
        } else {
            out += line;
        }
        if (end == std::string_view::npos) break;
        out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace kp
