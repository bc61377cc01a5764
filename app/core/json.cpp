#include "core/json.h"

#include <sstream>
#include <vector>

#include "core/text.h"

namespace kp {

namespace {
// The parser's messages are for programmers; the page shows ours. An error
// past the last byte means the text stopped before the value ended.
Error decodeError(const nlohmann::json::parse_error& e, std::size_t size) {
    if (e.byte > size) return Error{"JSON 내용이 중간에 끊겼습니다."};
    return Error{"JSON 형식이 올바르지 않습니다."};
}
}  // namespace

std::string encodeJson(const Json& value) {
    std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

Result<Json> decodeJson(std::string_view text) {
    try {
        std::istringstream in{std::string(text)};
        Json j;
        in >> j;
        return j;
    } catch (const nlohmann::json::parse_error& e) {
        return fail(decodeError(e, text.size()));
    } catch (const nlohmann::json::exception&) {
        return fail("JSON 형식이 올바르지 않습니다.");
    }
}

Result<Json> decodeJsonPrefix(Reader& body, std::size_t limit) {
    std::string buf;
    std::vector<char> chunk(8192);
    while (buf.size() < limit) {
        auto want = std::min(chunk.size(), limit - buf.size());
        auto n = body.read(std::span<char>(chunk.data(), want));
        if (!n) return fail(n.error());
        if (*n == 0) break;
        buf.append(chunk.data(), *n);
    }
    return decodeJson(buf);
}

const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const Json* found = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (equalFoldAscii(it.key(), name)) found = &it.value();
    return found;
}

std::string text(const Json& object, std::string_view name, std::string fallback) {
    auto m = member(object, name);
    return m && m->is_string() ? m->get<std::string>() : fallback;
}

bool boolean(const Json& object, std::string_view name, bool fallback) {
    auto m = member(object, name);
    return m && m->is_boolean() ? m->get<bool>() : fallback;
}

}  // namespace kp
