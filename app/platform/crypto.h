// Hashing, random bytes and encodings (OpenSSL on Linux, BCrypt on Windows).
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kp::crypto {

// Streaming SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    std::string digest();     // 32 raw bytes; the hash cannot be updated afterwards
    std::string hexDigest();  // 64 lowercase hexadecimal characters

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string sha256Hex(std::string_view bytes);
std::string sha256(std::string_view bytes);  // raw 32 bytes

// Bytes from the operating system's cryptographically secure source. Aborts the
// process when the source fails: nothing sound can go on without it.
std::string randomBytes(std::size_t n);

std::string hex(std::string_view bytes);  // lowercase
std::string base64(std::string_view bytes);
std::string base64url(std::string_view bytes);  // without padding
// Standard Base64 with padding; none for any other text.
std::optional<std::string> base64Decode(std::string_view text);
// Hexadecimal digits of either case, two per byte; none for any other text.
std::optional<std::string> unhex(std::string_view text);

// True when `signature` (64 bytes) is a valid pure Ed25519 signature (RFC 8032:
// no pre-hashing, no context) of `message` under `publicKey` (32 bytes).
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// AES-256-GCM with a 32-byte key; the output of seal is nonce(12) | ciphertext | tag(16).
Result<std::string> aesGcmSeal(std::string_view key, std::string_view plain);
Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed);

}  // namespace kp::crypto
