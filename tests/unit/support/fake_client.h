// A scripted stand-in for the signed-in client: it records every request it
// is given and answers from a queue, so the exact requests and the
// texts made of each answer can be checked without a network.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signin/client.h"

namespace kptest {

using kp::Result;
namespace http = kp::http;

// A body served from memory; `touched` tells whether anyone read it, and a
// failure can be set to happen after the text.
class TextBody final : public http::Body {
public:
    TextBody(std::string text, std::shared_ptr<bool> touched, std::optional<kp::Error> failAfter)
        : text_(std::move(text)), touched_(std::move(touched)), failAfter_(std::move(failAfter)) {}
    Result<std::size_t> read(std::span<char> buf) override {
        if (touched_) *touched_ = true;
        if (at_ == text_.size() && failAfter_) return kp::fail(*failAfter_);
        // Small steps, so decoding works across many reads.
        std::size_t n = std::min({buf.size(), text_.size() - at_, std::size_t{7}});
        std::copy_n(text_.data() + at_, n, buf.data());
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
    std::shared_ptr<bool> touched_;
    std::optional<kp::Error> failAfter_;
};

struct Sent {
    std::string method;
    std::string url;
    http::Headers headers;
    bool hasBody = false;
    std::string body;
    std::optional<kp::Clock::duration> left;  // time to the request's deadline when sent
    std::string header(std::string_view name) const { return http::headerValue(headers, name); }
};

// Everything a request body holds, as a fake server would receive it.
inline std::string drain(kp::Reader& body) {
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = body.read(buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

using Answer = std::function<Result<http::Response>(const http::Request&)>;

inline Answer reply(int status, std::string body = "", std::shared_ptr<bool> touched = {},
                    std::optional<kp::Error> failAfter = std::nullopt) {
    return [=](const http::Request&) -> Result<http::Response> {
        http::Response r;
        r.status = status;
        r.headers.push_back({"Content-Type", "application/json; charset=UTF-8"});
        r.body = std::make_unique<TextBody>(body, touched, failAfter);
        return r;
    };
}

inline Answer transportFailure(std::string text, kp::ErrorKind kind = kp::ErrorKind::other) {
    return [=](const http::Request&) -> Result<http::Response> { return kp::fail(text, kind); };
}

class FakeClient final : public kp::signin::Client {
public:
    std::deque<Answer> script;
    std::vector<Sent> sent;

    Result<http::Response> send(http::Request req) override {
        Sent s;
        s.method = req.method;
        s.url = req.url;
        s.headers = req.headers;
        s.hasBody = req.body != nullptr;
        if (req.body) s.body = drain(*req.body);
        if (auto d = req.ctx.deadline()) s.left = *d - kp::Clock::now();
        sent.push_back(s);
        if (auto e = req.ctx.err()) return kp::fail(*e);
        if (script.empty()) return kp::fail("no answer scripted for " + req.method + " " + req.url);
        Answer a = std::move(script.front());
        script.pop_front();
        return a(req);
    }
};

inline std::shared_ptr<FakeClient> fakeClient() { return std::make_shared<FakeClient>(); }

}  // namespace kptest
