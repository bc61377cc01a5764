// The authorized HTTP client: every request carries the bearer token, renewed
// from the refresh token when the access token is empty or expired.
#pragma once
#include <memory>

#include "platform/http_client.h"

namespace kp::signin {

class Client {
public:
    virtual ~Client() = default;
    // Like http::send, with "Authorization: Bearer ..." added. A renewal that the
    // token endpoint refuses fails with ErrorKind::refused.
    virtual Result<http::Response> send(http::Request req) = 0;
};
using ClientPtr = std::shared_ptr<Client>;

}  // namespace kp::signin
