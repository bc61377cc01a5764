// The loopback HTTP/1.1 server: one thread per connection (at most 64 at a
// time), 10 s to read request headers, 45 s for an idle keep-alive connection,
// no limit on bodies or answers. Request bodies are streamed to the handler.
#pragma once
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/context.h"
#include "core/io.h"

namespace kp::service {

namespace http = boost::beast::http;

// One request and its answer, handed to the handler on the connection's thread.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual const http::request_header<>& request() const = 0;
    // The first value of a request header; empty when absent.
    std::string_view header(std::string_view name) const {
        auto it = request().find(boost::beast::string_view(name.data(), name.size()));
        if (it == request().end()) return {};
        return {it->value().data(), it->value().size()};
    }
    // The declared body length; none when the request does not state it.
    virtual std::optional<std::uint64_t> contentLength() const = 0;
    // The body, read as it arrives from the socket.
    virtual Reader& body() = 0;
    // Cancelled when the client closes its connection.
    virtual const Context& ctx() const = 0;
    // The answer, written after the handler returns unless silence() was called.
    virtual http::response<http::string_body>& response() = 0;
    // Write no answer at all (the page gave up on this request).
    virtual void silence() = 0;
};

class Server {
public:
    using Handler = std::function<void(Exchange&)>;

    Server();
    ~Server();

    // Opens the listener on 127.0.0.1 with a port the system picks; the answer
    // is the address text "127.0.0.1:PORT".
    Result<std::string> listen();
    // Serves on a background thread until close().
    void start(Handler handler);
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with connections that outlive close()
};

}  // namespace kp::service
