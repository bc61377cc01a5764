// The maker's release server: the manifest at base + "/stable.json" and the
// packages under base + "/releases/<version>/kitepost.<kind>".
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "update/release.h"

namespace kp::update {

// At most this much of a manifest is read.
inline constexpr std::size_t kManifestLimit = 16'384;

// How release requests run: the whole exchange (connection, request and the
// answer's body) within `limit`; redirects are never followed.
struct ReleaseClient {
    std::chrono::milliseconds limit = std::chrono::seconds(90);
    Context ctx;
};

// The verified manifest of the server at `base`, checked against `publicKey`.
// Transport failures keep their own text; everything else is "invalid signed
// release", and nothing of an unverified manifest is returned.
Result<Release> read(const std::string& base, std::string_view publicKey, const ReleaseClient& client = {});

// Downloads the package of `kind` into a new temporary file in `folder`
// ("kitepost-*.<kind>") and returns its path once its size and digest match
// the release. Fails with "HTTP <status>" for an answer other than 200 and
// with "invalid update" for a package that does not match; no file is left
// behind on any failure.
Result<std::string> fetch(const std::string& base, const Release& release, const std::string& kind,
                          const std::string& folder, const ReleaseClient& client = {});

}  // namespace kp::update
