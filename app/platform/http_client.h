// One HTTP request at a time per call, streaming both ways (libcurl on Linux,
// WinHTTP on Windows). Never follows redirects: a 3xx answer is returned as is.
// Connections are reused across calls and threads.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/io.h"

namespace kp::http {

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

// Case-insensitive lookup of the first header of that name; empty when absent.
std::string headerValue(const Headers& headers, std::string_view name);

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // The body, read as it is sent; none means no body. bodyLength is sent as
    // Content-Length (0 with no body for methods that carry one, like PUT).
    Reader* body = nullptr;
    std::int64_t bodyLength = 0;
    // Cancellation and deadline of the whole exchange, body included.
    Context ctx;
    // An extra overall limit (the token client's 30 s); none = only ctx.
    std::optional<Clock::duration> timeout;
};

// The answer's body is read as it arrives; destroying the response (or the
// body) before the end abandons the rest of the transfer and its connection.
class Body : public Reader {
public:
    // The whole rest of the body as text (small answers only).
    Result<std::string> readAll();
};

struct Response {
    int status = 0;
    Headers headers;
    std::unique_ptr<Body> body;

    std::string header(std::string_view name) const { return headerValue(headers, name); }
};

// Sends a request and returns as soon as the answer's status and headers are
// in. Transport failures (connection refused, reset, TLS, the context ending)
// are errors; their text is the transport's own, or the context's error when
// the context ended.
Result<Response> send(Request req);

}  // namespace kp::http
