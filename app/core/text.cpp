#include "core/text.h"

#include <glib.h>

namespace kp {

namespace {
bool isSpace(gunichar c) { return c == 0x85 || g_unichar_isspace(c); }

// Decodes the code point at s[i] and its length; invalid bytes are length 1.
std::pair<gunichar, std::size_t> at(std::string_view s, std::size_t i) {
    gunichar c = g_utf8_get_char_validated(s.data() + i, static_cast<gssize>(s.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {0xFFFD, 1};
    return {c, static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr))};
}
}  // namespace

std::string trimSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [c, n] = at(s, begin);
        if (!isSpace(c)) break;
        begin += n;
    }
    std::size_t end = begin, lastKept = begin;
    while (end < s.size()) {
        auto [c, n] = at(s, end);
        end += n;
        if (!isSpace(c)) lastKept = end;
    }
    return std::string(s.substr(begin, lastKept - begin));
}

std::string collapseSpace(std::string_view s) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < s.size();) {
        auto [c, n] = at(s, i);
        i += n;
        if (isSpace(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        char utf8[6];
        out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    }
    return out;
}

std::size_t codePoints(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) i += at(s, i).second;
    return count;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::string caseFold(std::string_view s) {
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    gchar* folded = g_utf8_casefold(valid, -1);
    std::string out(folded);
    g_free(folded);
    g_free(valid);
    return out;
}

}  // namespace kp
