// The server on a real loopback socket: a handler that throws answers 500 and
// the server goes on; strangers' unread bodies are never waited for.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <stdexcept>

#include "service/server.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = kp::service::http;
using tcp = net::ip::tcp;

std::string piecesText() {
    std::string all;
    for (int i = 0; i < 20000; ++i) all += std::to_string(i) + ",";
    return all;
}

struct Served : testing::Test {
    kp::service::Server server;
    std::string host;
    void SetUp() override {
        auto h = server.listen();
        ASSERT_TRUE(h);
        host = *h;
        server.start(
            [](kp::service::Exchange& ex) {
                std::string_view target(ex.request().target().data(), ex.request().target().size());
                if (target == "/throw") throw std::runtime_error("unforeseen");
                if (target == "/alloc") throw std::bad_alloc();
                if (target == "/int") throw 42;
                ex.response().result(http::status::ok);
                if (target == "/known/pieces" || target == "/known/short") {
                    // 20,000 numbered pieces, about 160 KB; the short one
                    // states one byte more than it brings.
                    std::uint64_t extra = target == "/known/short" ? 1 : 0;
                    ex.respondPieced({piecesText().size() + extra, [](const auto& put) {
                                          for (int i = 0; i < 20000; ++i)
                                              if (!put(std::to_string(i) + ",")) return;
                                      }});
                    return;
                }
                ex.response().body() = "fine";
            },
            [](const http::request_header<>& req) { return req.target().starts_with("/known"); });
    }

    tcp::socket connect() {
        tcp::socket s(ioc);
        auto port = static_cast<unsigned short>(std::stoi(host.substr(host.find(':') + 1)));
        s.connect({net::ip::make_address_v4("127.0.0.1"), port});
        return s;
    }
    http::response<http::string_body> get(const std::string& target) {
        auto s = connect();
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, host);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        return res;
    }
    net::io_context ioc;
};

TEST_F(Served, AHandlerThatThrowsAnswers500AndTheServerGoesOn) {
    for (const char* target : {"/throw", "/alloc", "/int"}) {
        auto res = get(target);
        EXPECT_EQ(res.result_int(), 500) << target;
        EXPECT_EQ(res.body(), "요청을 처리하지 못했습니다.\n");
        EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_FALSE(res.keep_alive());
    }
    auto res = get("/known/fine");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "fine");
}

TEST_F(Served, AStrangersPromisedBodyIsNotWaitedFor) {
    // A head that promises a gigabyte and sends nothing more gets its answer
    // and the end of the connection at once.
    auto s = connect();
    std::string head = "POST /other HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 1000000000\r\n\r\n";
    net::write(s, net::buffer(head));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_FALSE(res.keep_alive());
    beast::error_code ec;
    char byte;
    s.read_some(net::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, net::error::eof);
}

TEST_F(Served, AKnownConnectionIsKeptForItsNextRequest) {
    auto s = connect();
    beast::flat_buffer buf;
    for (int i = 0; i < 3; ++i) {
        http::request<http::empty_body> req(http::verb::get, "/known/" + std::to_string(i), 11);
        req.set(http::field::host, host);
        http::write(s, req);
        http::response<http::string_body> res;
        http::read(s, buf, res);
        EXPECT_EQ(res.result_int(), 200);
        EXPECT_TRUE(res.keep_alive());
    }
}

TEST_F(Served, APiecedAnswerArrivesWholeWithItsLengthAndKeepsTheConnection) {
    auto s = connect();
    beast::flat_buffer buf;
    for (auto verb : {http::verb::get, http::verb::head, http::verb::get}) {
        http::request<http::empty_body> req(verb, "/known/pieces", 11);
        req.set(http::field::host, host);
        http::write(s, req);
        http::response_parser<http::string_body> parser;
        parser.skip(verb == http::verb::head);
        http::read(s, buf, parser);
        auto& res = parser.get();
        EXPECT_EQ(res.result_int(), 200);
        EXPECT_EQ(res[http::field::content_length], std::to_string(piecesText().size()));
        EXPECT_EQ(res.body(), verb == http::verb::head ? "" : piecesText());
        EXPECT_TRUE(res.keep_alive());
    }
}

TEST_F(Served, APiecedAnswerShortOfItsLengthEndsTheConnection) {
    auto s = connect();
    http::request<http::empty_body> req(http::verb::get, "/known/short", 11);
    req.set(http::field::host, host);
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buf, res, ec);
    EXPECT_EQ(ec, http::error::partial_message);
}

}  // namespace
