// The guard's checks, each a pure function of what the request says.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kp::service::guard {

// The path as the client meant it: percent escapes decoded ("+" stays); none
// for a broken escape.
std::optional<std::string> decodedPath(std::string_view raw);

// Whether the Host header names our own listener exactly.
bool hostIsOurs(std::string_view hostHeader, std::string_view host);

// The name after "/KEY/" in a decoded path, none when the path does not start
// with it. The comparison takes the same time wherever the key differs: the
// key is the service's only secret.
std::optional<std::string> keyedName(std::string_view path, std::string_view key);

// Whether an API call comes from our own page: a POST with the request marker
// and our own origin.
bool fromOurPage(bool post, std::string_view marker, std::string_view origin, std::string_view host);

}  // namespace kp::service::guard
