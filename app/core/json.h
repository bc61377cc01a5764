// The one JSON setting: compact, members in declared order, HTML-safe
// escaping, invalid UTF-8 replaced; lenient, case-insensitive reading.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/io.h"

namespace kp {

using Json = nlohmann::ordered_json;

// Compact text with "<", ">", "&", U+2028 and U+2029 escaped.
std::string encodeJson(const Json& value);
// Appends one string exactly as encodeJson writes it, for answers written
// straight from records instead of through a document.
void appendJsonString(std::string& out, std::string_view text);

// Parses the first JSON value of `text`; whatever follows it is ignored.
// Strings are read leniently (invalid UTF-8, raw control characters and lone
// surrogates become U+FFFD).
Result<Json> decodeJson(std::string_view text);
// The members of a top-level object that were whole before the text broke
// off or went wrong, each as decodeJson reads it: a damaged file keeps what
// can still be read. Null when the text is no object at all.
Json decodeJsonMembers(std::string_view text);
// Reads at most `limit` bytes of `body` and parses the first JSON value in them.
Result<Json> decodeJsonPrefix(Reader& body, std::size_t limit);

// Case-insensitive member lookup; the last matching member wins, as if the
// members had been assigned in order. Null when absent or not an object.
const Json* member(const Json& object, std::string_view name);
// The member as text/boolean when present with that type, else the fallback.
std::string text(const Json& object, std::string_view name, std::string fallback = "");
bool boolean(const Json& object, std::string_view name, bool fallback = false);

}  // namespace kp
