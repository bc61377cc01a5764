#include "signin/auth.h"

#include "core/json.h"
#include "core/resources.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace kp::signin {

namespace {
constexpr std::string_view clientSuffix = ".apps.googleusercontent.com";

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

struct Auth::Config {
    std::string clientId;
    std::string clientSecret;
    std::string redirect;
};

Auth::Auth(WallClock now) : now_(std::move(now)) {}
Auth::~Auth() = default;

Status Auth::init(const std::string& dataFolder, const std::string& host) {
    Credentials c = readClient(res::builtin_client());
    if (c.id.empty()) {
        auto file = files::readAll(files::join(folders::executableFolder(), "client.json"));
        c = file ? readClient(*file) : Credentials{};
    }
    if (c.id.size() < clientSuffix.size() || !c.id.ends_with(clientSuffix) || c.secret.empty())
        return fail("데스크톱 OAuth client.json 설정이 필요합니다.");
    config_ = std::make_unique<Config>(Config{c.id, c.secret, "http://" + host + "/"});
    path_ = files::join(dataFolder, "login.bin");
    return ok();
}

std::string Auth::start() {
    std::lock_guard lock(mu_);
    return "";
}

std::string Auth::finish(const Query&, const Context&) {
    std::lock_guard lock(mu_);
    return "로그인 요청이 만료됐습니다. 앱에서 다시 시도하세요.";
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
    return ok();
}

void Auth::use(std::string, std::string, std::chrono::system_clock::time_point) {}

Status openLogin(const std::string&) { return fail("웹 브라우저를 찾을 수 없습니다."); }

}  // namespace kp::signin
