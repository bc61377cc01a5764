// Google's endpoints. The process entry picks them once and passes them
// down; tests point them at a local fake on a loopback origin.
#pragma once
#include <string>

namespace kp::endpoints {

struct Google {
    std::string drive;          // Drive v3 base, ending in "/drive/v3/"
    std::string upload;         // resumable upload endpoint ".../upload/drive/v3/files"
    std::string uploadOrigin;   // scheme://host[:port] of upload sessions
    std::string authorization;  // OAuth 2.0 authorization endpoint
    std::string token;          // OAuth 2.0 token endpoint
};

// Google's own addresses.
Google production();
// The addresses for an origin: production unless `origin` (KITEPOST_GOOGLE_ORIGIN
// in tests) names a loopback origin, with or without a trailing "/".
Google forOrigin(std::string origin);

inline constexpr const char* driveScope = "https://www.googleapis.com/auth/drive.file";
inline constexpr const char* clientIdSuffix = ".apps.googleusercontent.com";

// True for "http://127.0.0.1:PORT", "http://localhost:PORT" and "http://[::1]:PORT".
bool loopbackOrigin(const std::string& origin);

}  // namespace kp::endpoints
