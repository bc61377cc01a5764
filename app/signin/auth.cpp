#include "signin/auth.h"


#include "core/endpoints.h"
#include "core/json.h"
#include "core/resources.h"
#include "platform/uid.h"
#include "platform/browser.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/seal.h"
#include "platform/sealed.h"

namespace kp::signin {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view clientSuffix = endpoints::clientIdSuffix;
constexpr auto attemptLifetime = 10min;
constexpr auto exchangeDeadline = 30s;

constexpr const char* expiredText = "로그인 요청이 만료됐습니다. 앱에서 다시 시도하세요.";
constexpr const char* cancelledText = "로그인이 취소됐습니다.";
constexpr const char* failedText = "로그인에 실패했습니다. 앱에서 Google Drive 권한을 확인하고 다시 시도하세요.";
constexpr const char* doneText = "kitepost에 로그인했습니다. 이 탭을 닫고 앱으로 돌아가세요.";

struct Credentials {
    std::string id;
    std::string secret;
};

// Reads "installed.client_id" and "installed.client_secret"; anything else in
// the description is ignored.
Credentials readClient(std::string_view description) {
    Credentials c;
    auto j = decodeJson(description);
    if (!j) return c;
    const Json* installed = member(*j, "installed");
    if (!installed) return c;
    c.id = text(*installed, "client_id");
    c.secret = text(*installed, "client_secret");
    return c;
}

}  // namespace

Auth::Auth(WallClock now, Send send) : now_(std::move(now)), send_(std::move(send)) {}
Auth::~Auth() = default;

Status Auth::init(const std::string& dataFolder, const std::string& host, const endpoints::Google& google) {
    std::string_view builtin = res::builtin_client();
    if (!readClient(builtin).id.empty()) return init(dataFolder, host, builtin, google);
    std::string beside;
    if (auto folder = folders::executableFolder(); !folder.empty())
        if (auto file = files::readAll(files::join(folder, "client.json"))) beside = std::move(*file);
    return init(dataFolder, host, beside, google);
}

Status Auth::init(const std::string& dataFolder, const std::string& host, std::string_view description,
                  const endpoints::Google& google) {
    Credentials c = readClient(description);
    if (c.id.size() < clientSuffix.size() || !c.id.ends_with(clientSuffix) || c.secret.empty())
        return fail("데스크톱 OAuth client.json 설정이 필요합니다.");
    config_ = std::make_shared<const OAuth>(
        OAuthConfig{c.id, c.secret, google.authorization, google.token, "http://" + host + "/", {endpoints::driveScope}},
        send_);
    path_ = files::join(dataFolder, "login.bin");

    // Signed in from the saved refresh token; the first Drive request renews
    // the empty access token, so nothing goes to Google before it.
    std::string refresh = sealed::reveal(path_);
    if (!refresh.empty()) {
        Token saved;
        saved.refreshToken = std::move(refresh);
        use(std::move(saved));
    }
    return ok();
}

void Auth::use(Token token) { client_ = std::make_shared<AuthorizedClient>(config_, std::move(token), send_); }

std::string Auth::start() {
    std::lock_guard lock(mu_);
    if (!config_) return "";
    state_ = uid() + uid();
    verifier_ = newVerifier();
    until_ = now_() + attemptLifetime;
    return config_->authCodeUrl(state_, s256Challenge(verifier_));
}

std::string Auth::finish(const Query& query, const Context& ctx) {
    std::lock_guard lock(mu_);
    if (state_.empty() || query.get("state") != state_ || now_() > until_) return expiredText;
    // The first valid answer uses the attempt up, whatever follows.
    state_.clear();
    std::string verifier = std::exchange(verifier_, {});

    std::string code = query.get("code");
    if (code.empty()) return cancelledText;

    auto token = config_->exchange(ctx.withTimeout(exchangeDeadline), code, verifier);
    if (!token || token->refreshToken.empty()) return failedText;
    if (!sealed::secret(path_, token->refreshToken)) return seal::cannotStoreLoginText();
    use(std::move(*token));
    return doneText;
}

ClientPtr Auth::get() {
    std::lock_guard lock(mu_);
    return client_;
}

Status Auth::logout() {
    std::lock_guard lock(mu_);
    if (auto r = files::remove(path_); !r) return r;
    client_.reset();
    state_.clear();
    verifier_.clear();
    return ok();
}

Status openInBrowser(const std::string& url) {
    for (const auto& program : browser::candidates()) {
        if (!processes::findOnPath(program)) continue;
        if (processes::startDetached(program, {url})) return ok();
    }
    return fail(browser::notFoundText());
}

}  // namespace kp::signin
