// The token endpoint's answers, as the sign-in reads them when it renews the
// access token: any status and body give a token or an error.
#include "fuzz.h"
#include "signin/oauth.h"

namespace {
class Body final : public kp::http::Body {
public:
    explicit Body(std::string text) : text_(std::move(text)) {}
    kp::Result<std::size_t> read(std::span<char> buf) override {
        std::size_t n = std::min(buf.size(), text_.size() - at_);
        std::copy_n(text_.data() + at_, n, buf.data());
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int statuses[] = {200, 400, 401, 500};
    int status = statuses[data[0] % 4];
    std::string body(asText(data + 1, size - 1));
    kp::signin::OAuthConfig config;
    config.clientId = "id";
    config.clientSecret = "secret";
    config.tokenUrl = "http://127.0.0.1:1/token";
    kp::signin::OAuth oauth(
        config,
        [&](kp::http::Request) -> kp::Result<kp::http::Response> {
            kp::http::Response r;
            r.status = status;
            r.body = std::make_unique<Body>(body);
            return r;
        },
        [] { return kp::Clock::time_point{}; });
    auto t = oauth.refresh(kp::Context(), "refresh");
    if (t && t->expiry) KP_FUZZ_EXPECT(*t->expiry > kp::Clock::time_point{});
    return 0;
}
