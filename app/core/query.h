// Form encoding of query strings and header values ("+" is a space, %XX a byte).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kp {

// Decodes one form-encoded component; a malformed escape is an error.
Result<std::string> formDecode(std::string_view s);
// Encodes one component: letters, digits and -_.~ stay, a space becomes "+".
std::string formEncode(std::string_view s);

class Query {
public:
    // Parses "a=1&b=2"; pairs with malformed escapes are dropped.
    static Query parse(std::string_view raw);

    // The first value of a key, none when the key is absent.
    std::optional<std::string> first(std::string_view key) const;
    // The first value, or empty.
    std::string get(std::string_view key) const { return first(key).value_or(""); }
    bool has(std::string_view key) const { return first(key).has_value(); }

    void add(std::string key, std::string value) { items_.emplace_back(std::move(key), std::move(value)); }
    void set(const std::string& key, std::string value);
    // Form-encoded with keys in ascending byte order (stable for equal keys).
    std::string encode() const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace kp
