// The loopback HTTP/1.1 server. A connection from another OS user's socket is
// closed at once, unanswered. Connections wait for their request heads on
// one event loop, so idle, slow or silent clients cost a socket and nothing
// else: a new connection has 10 s for its first head, a connection that has
// shown the key 45 s between requests; at 512 waiting connections the oldest
// one that never showed the key is dropped first. A complete head goes to a
// thread of its own: up to 64 at once for requests under the key (more wait
// their turn), up to 8 for the rest (refusals, the sign-in return). Every read,
// drain and write has a deadline; bodies have no size limit and are streamed
// to the handler. A handler that throws answers 500 and the process goes on.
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

// An answer body produced piece by piece while it is written, for an answer
// too long to be held whole beside what it is made from.
struct PiecedBody {
    std::uint64_t length = 0;  // the bytes of all pieces, stated before them
    // Hands each piece in order to `put`; stops when `put` answers false.
    std::function<void(const std::function<bool(std::string_view)>& put)> pieces;
};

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
    // The answer's body comes from `body` instead of response().body().
    virtual void respondPieced(PiecedBody body) = 0;
    // The request is admitted: a client that waits for leave to send its body
    // ("Expect: 100-continue") gets it now. Reading the body gives it too; a
    // request answered without either never had its body sent.
    virtual void proceed() {}
};

class Server {
public:
    using Handler = std::function<void(Exchange&)>;
    // Whether a request head shows that its sender knows the service's secret;
    // such requests and their connections are served before all others.
    using Knows = std::function<bool(const http::request_header<>&)>;

    Server();
    ~Server();

    // Opens the listener on 127.0.0.1 with a port the system picks; the answer
    // is the address text "127.0.0.1:PORT".
    Result<std::string> listen();
    // Serves on a background thread until close(). Without `knows`, every
    // request counts as known (a server for trusted callers only).
    void start(Handler handler, Knows knows = {});
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with connections that outlive close()
};

}  // namespace kp::service
