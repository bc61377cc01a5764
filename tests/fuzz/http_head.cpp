// The request head as the loopback server reads it, and the question the
// server asks of it before anything else: does it know the key?
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>

#include "fuzz.h"
#include "service/app.h"

namespace {
kp::service::App& app() {
    static auto* a = [] {
        auto* a = new kp::service::App();
        a->host = "127.0.0.1:4000";
        a->key = "0123456789abcdef0123456789abcdef";
        return a;
    }();
    return *a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace http = boost::beast::http;
    http::request_parser<http::empty_body> p;
    p.header_limit(64 * 1024);
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    p.eager(false);
    boost::beast::error_code ec;
    std::size_t used = p.put(boost::asio::buffer(data, size), ec);
    KP_FUZZ_EXPECT(used <= size);
    if (!ec && p.is_header_done()) {
        (void)app().knows(p.get());
        (void)p.content_length();
        (void)p.get().keep_alive();
    }
    return 0;
}
