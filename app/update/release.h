// The maker's signed release manifest: its fields, the bytes its signature
// covers, version order and checks of downloaded files.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/io.h"
#include "core/json.h"

namespace kp::update {

// Package sizes a release may list.
inline constexpr std::int64_t kMinPackage = 1;
inline constexpr std::int64_t kMaxPackage = 157'286'400;  // 150 MiB

// One downloadable package.
struct File {
    std::int64_t Size = 0;
    std::string Hash;  // SHA-256 as 64 lowercase hexadecimal characters

    // Whether the file at `path` has exactly `Size` bytes with digest `Hash`.
    bool check(const std::string& path) const;
    // Whether the entry could describe a package: a size in range and a
    // digest of 32 bytes.
    bool plausible() const;
};

// One release manifest.
struct Release {
    std::string Version;
    std::map<std::string, File> Files;  // by package kind, in byte order of the kind names
    std::string Signature;              // standard Base64 of the 64-byte Ed25519 signature

    // The signed bytes: the compact JSON of this release with an empty signature.
    std::string bytes() const;
    // Whether the signature holds under `publicKey` (32 bytes) and the release
    // is well formed: a version of the pattern, and the three kinds "msi",
    // "exe" and "apk" listed with plausible entries.
    bool verify(std::string_view publicKey) const;
    // The entry of a kind, if listed.
    const File* file(const std::string& kind) const;
};

// The manifest as JSON: members version, files, signature.
Json toJson(const Release& r);
// Reads a decoded manifest leniently (member names in any letter case,
// unknown members ignored); fails on members of the wrong type.
Result<Release> releaseFromJson(const Json& j);

// Three groups of one to five ASCII digits separated by dots, nothing else.
bool versionPattern(std::string_view v);
// Whether version `a` is higher than `b`; false when either breaks the pattern.
bool newer(std::string_view a, std::string_view b);

// Reads `in` to its end (or its first error) through SHA-256.
struct Sum {
    std::int64_t size = 0;
    std::string hash;  // lowercase hexadecimal
    std::optional<Error> error;
};
Sum sum(Reader& in);

}  // namespace kp::update
