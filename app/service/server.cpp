#include "service/server.h"

#include <array>
#include <limits>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <semaphore>

#include "platform/errors.h"
#include "platform/sockets.h"

namespace kp::service {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto headerTimeout = 10s;
constexpr auto idleTimeout = 45s;
constexpr std::size_t maxConnections = 64;

// Runs one asynchronous operation to its end on the connection's own io_context,
// so the stream's timeouts apply to what reads like blocking code.
template <class Start>
beast::error_code runOp(net::io_context& ioc, Start&& start, std::size_t* transferred = nullptr) {
    beast::error_code result;
    start([&](beast::error_code ec, std::size_t n) {
        result = ec;
        if (transferred) *transferred = n;
    });
    ioc.restart();
    ioc.run();
    return result;
}

class Connection final : public Exchange {
public:
    Connection(std::unique_ptr<net::io_context> ioc, tcp::socket socket)
        : ioc_(std::move(ioc)), stream_(std::move(socket)) {
        auto fd = static_cast<std::intptr_t>(stream_.socket().native_handle());
        ctx_ = Context::cancellable([fd] { return !sockets::peerClosed(fd); });
    }

    void serve(const Server::Handler& handler) {
        bool first = true;
        for (;;) {
            if (!first && buffer_.size() == 0 && !waitForNext()) return;
            first = false;
            if (!readHeader()) return;
            response_ = {};
            response_.version(body_->get().version());
            silent_ = false;
            handler(*this);
            if (silent_) return;
            // What the handler left unread is skipped when it is small, so the
            // connection can serve the next request.
            bool drained = drainBody(256 * 1024);
            bool head = body_->get().method() == http::verb::head;
            response_.keep_alive(drained && body_->get().keep_alive());
            response_.prepare_payload();
            if (head) response_.body().clear();  // the headers still tell the length
            stream_.expires_never();
            if (runOp([&](auto h) { http::async_write(stream_, response_, h); })) return;
            if (!response_.keep_alive()) return lingeringClose();
            // A long answer is not kept while the connection waits for the next
            // request (assigning a short text would keep its buffer).
            std::string().swap(response_.body());
        }
    }

    const http::request_header<>& request() const override { return body_->get(); }
    std::optional<std::uint64_t> contentLength() const override {
        auto len = body_->content_length();
        if (len) return *len;
        return std::nullopt;
    }
    Reader& body() override { return bodyReader_; }
    const Context& ctx() const override { return ctx_; }
    http::response<http::string_body>& response() override { return response_; }
    void silence() override { silent_ = true; }

private:
    // Streams the request body from the socket into the caller's buffer. A
    // body of known length is read straight from the socket in large reads;
    // only a chunked body goes through the parser.
    class BodyReader final : public Reader {
    public:
        explicit BodyReader(Connection& c) : c_(c) {}
        Result<std::size_t> read(std::span<char> buf) override {
            if (c_.left_) return readKnown(buf);
            auto& p = *c_.body_;
            while (!p.is_done()) {
                if (auto e = c_.ctx_.err()) return fail(*e);
                p.get().body().data = buf.data();
                p.get().body().size = buf.size();
                auto ec = c_.runOp([&](auto h) { http::async_read_some(c_.stream_, c_.buffer_, p, h); });
                if (ec == http::error::need_buffer) ec = {};
                std::size_t n = buf.size() - p.get().body().size;
                if (ec) return broken(ec);
                if (n > 0) return n;
            }
            return std::size_t{0};
        }

    private:
        Result<std::size_t> readKnown(std::span<char> buf) {
            auto& left = *c_.left_;
            if (left == 0 || buf.empty()) return std::size_t{0};
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            if (auto e = c_.ctx_.err()) return fail(*e);
            std::size_t n = 0;
            if (c_.buffer_.size() > 0) {
                n = net::buffer_copy(net::buffer(buf.data(), want), c_.buffer_.data());
                c_.buffer_.consume(n);
            } else {
                auto ec = service::runOp(
                    *c_.ioc_, [&](auto h) { c_.stream_.async_read_some(net::buffer(buf.data(), want), h); }, &n);
                if (ec) return broken(ec);
            }
            left -= n;
            return n;
        }

        Result<std::size_t> broken(beast::error_code ec) {
            if (ec == http::error::partial_message || ec == net::error::eof || ec == net::error::connection_reset)
                c_.ctx_.cancel();
            if (auto e = c_.ctx_.err()) return fail(*e);
            return fail("요청 내용을 끝까지 받지 못했습니다.");
        }

        Connection& c_;
    };

    template <class Start>
    beast::error_code runOp(Start&& start) {
        return service::runOp(*ioc_, std::forward<Start>(start));
    }

    bool drainBody(std::size_t limit) {
        std::array<char, 16384> scratch;
        std::size_t skipped = 0;
        while (!bodyDone() && skipped <= limit) {
            auto n = bodyReader_.read(scratch);
            if (!n || *n == 0) break;
            skipped += *n;
        }
        return bodyDone();
    }

    // Closing a socket with unread input makes the kernel send a reset, which
    // can destroy the answer before the client reads it: stop sending, then
    // read what still comes for a moment before closing.
    void lingeringClose() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        std::array<char, 16384> scratch;
        std::size_t total = 0;
        stream_.expires_after(2s);
        while (total < 4 * 1024 * 1024) {
            std::size_t n = 0;
            if (service::runOp(*ioc_, [&](auto h) { stream_.async_read_some(net::buffer(scratch), h); }, &n)) break;
            total += n;
        }
    }

    bool bodyDone() const { return left_ ? *left_ == 0 : body_->is_done(); }

    bool waitForNext() {
        stream_.expires_after(idleTimeout);
        std::size_t n = 0;
        auto ec = service::runOp(
            *ioc_, [&](auto h) { stream_.async_read_some(buffer_.prepare(4096), h); }, &n);
        if (ec) return false;
        buffer_.commit(n);
        return true;
    }

    bool readHeader() {
        header_.emplace();
        header_->header_limit(64 * 1024);
        // No limit on bodies. (boost::none would trip a comparison in this
        // Beast version that refuses every body with a Content-Length.)
        header_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(headerTimeout);
        auto ec = runOp([&](auto h) { http::async_read_header(stream_, buffer_, *header_, h); });
        stream_.expires_never();
        if (ec) return false;
        // A stated length (or no body at all) is read straight from the socket.
        left_.reset();
        if (auto len = header_->content_length()) left_ = *len;
        else if (header_->is_done()) left_ = 0;
        body_.emplace(std::move(*header_));
        return true;
    }

    std::unique_ptr<net::io_context> ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // The header parser becomes the body parser once the header is in.
    std::optional<http::request_parser<http::empty_body>> header_;
    std::optional<http::request_parser<http::buffer_body>> body_;
    std::optional<std::uint64_t> left_;  // body bytes still to read, when the length is known
    BodyReader bodyReader_{*this};
    http::response<http::string_body> response_;
    Context ctx_;
    bool silent_ = false;

    friend class BodyReader;
};

}  // namespace

struct Server::Impl {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    std::counting_semaphore<maxConnections> slots{maxConnections};
    Handler handler;
    std::atomic<bool> closing{false};
};

Server::Server() : impl_(std::make_shared<Impl>()) {}

Server::~Server() { close(); }

Result<std::string> Server::listen() {
    beast::error_code ec;
    tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol(), ec);
    if (!ec) impl_->acceptor.bind(ep, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("로컬 서비스를 열 수 없습니다: " + errors::systemMessage(ec.value()));
    return "127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

void Server::start(Handler handler) {
    impl_->handler = std::move(handler);
    impl_->thread = std::thread([impl = impl_] {
        for (;;) {
            // At the cap, further clients wait in the listen queue; closing
            // must still end this loop.
            while (!impl->slots.try_acquire_for(100ms))
                if (impl->closing) return;
            auto ioc = std::make_unique<net::io_context>(1);
            beast::error_code ec;
            tcp::socket socket = impl->acceptor.accept(*ioc, ec);
            if (ec) {
                impl->slots.release();
                if (impl->closing) return;
                continue;
            }
            std::thread([impl, ioc = std::move(ioc), socket = std::move(socket)]() mutable {
                {
                    Connection c(std::move(ioc), std::move(socket));
                    c.serve(impl->handler);
                }
                impl->slots.release();
            }).detach();
        }
    });
}

void Server::close() {
    if (!impl_ || !impl_->acceptor.is_open() || impl_->closing.exchange(true)) return;
    beast::error_code ec;
    // Shutting the socket down wakes the blocked accept; then the acceptor can go.
    sockets::shutdown(static_cast<std::intptr_t>(impl_->acceptor.native_handle()));
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->acceptor.close(ec);
}

}  // namespace kp::service
