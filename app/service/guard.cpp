// The request handler: the sign-in return, security headers, the checks that
// keep every other program's requests out, the page and its pictures, and the
// admission of API calls.
#include <string_view>

#include "core/resources.h"
#include "core/query.h"
#include "service/operations.h"

namespace kp::service {

namespace {

constexpr std::string_view placeholder = "/*localConfig*/null";
constexpr std::string_view notFound = "404 page not found";
constexpr char requestMarker[] = "1";

void baseHeaders(http::response<http::string_body>& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' blob:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
            "frame-ancestors 'none'; object-src 'none'; base-uri 'none'");
    res.set("Referrer-Policy", "no-referrer");
}

void plainError(Exchange& ex, http::status status, std::string_view text) {
    auto& res = ex.response();
    res.result(status);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = std::string(text) + "\n";
}

// The path as the client meant it: percent escapes decoded ("+" stays).
std::optional<std::string> decodedPath(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        auto byte = formDecode(raw.substr(i, 3));
        if (!byte) return std::nullopt;
        out += *byte;
        i += 2;
    }
    return out;
}

// Whether `path` starts with `prefix`, in a time that does not depend on
// where they differ: the key is the service's only secret.
bool startsWithSecret(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) diff |= static_cast<unsigned char>(path[i] ^ prefix[i]);
    return diff == 0;
}

}  // namespace

std::string App::dataFolder() const {
    auto slash = config.find_last_of('/');
    return slash == std::string::npos ? "." : config.substr(0, slash);
}

void App::handle(Exchange& ex) {
    const auto& req = ex.request();
    auto& res = ex.response();
    std::string_view target(req.target().data(), req.target().size());
    auto qmark = target.find('?');
    auto rawPath = target.substr(0, qmark);
    auto rawQuery = qmark == std::string_view::npos ? std::string_view{} : target.substr(qmark + 1);
    Query query = Query::parse(rawQuery);
    auto path = decodedPath(rawPath);
    bool sameHost = ex.header("Host") == host;
    bool get = req.method() == http::verb::get;

    // 1. The browser coming back from Google sign-in.
    if (sameHost && path == "/" && get && query.has("state")) {
        res.result(http::status::ok);
        res.set(http::field::cache_control, "no-store");
        res.set("Referrer-Policy", "no-referrer");
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = auth.finish(query, ex.ctx());
        return;
    }

    // 2–4. Base headers; only our own address and key get further.
    baseHeaders(res);
    std::string prefix = "/" + key + "/";
    if (!sameHost || !path || !startsWithSecret(*path, prefix))
        return plainError(ex, http::status::not_found, notFound);
    std::string name = path->substr(prefix.size());

    // 5. Pictures.
    if (get && (name == "flight.webp" || name == "mascot.svg")) {
        bool webp = name == "flight.webp";
        res.result(http::status::ok);
        res.set(http::field::cache_control, "private, max-age=86400");
        res.set(http::field::content_type, webp ? "image/webp" : "image/svg+xml");
        res.body() = std::string(webp ? res::flight_webp() : res::mascot_svg());
        return;
    }

    // 6. The page, with the local configuration written into it.
    if (get && name.empty()) {
        res.result(http::status::ok);
        res.set(http::field::content_type, "text/html; charset=utf-8");
        Store s = copy();
        // Never wait here: a sign-in step may hold the lock for seconds.
        bool logged = false;
        if (auth.tryLock()) {
            logged = auth.clientLocked() != nullptr;
            auth.unlock();
        }
        std::string page(res::page());
        if (auto at = page.find(placeholder); at != std::string::npos)
            page.replace(at, placeholder.size(), encodeJson(localConfig(s, logged)));
        res.body() = std::move(page);
        return;
    }

    // 7. API calls come only from our own page.
    if (req.method() != http::verb::post || ex.header("X-KiteVault") != requestMarker ||
        ex.header("Origin") != "http://" + host)
        return plainError(ex, http::status::forbidden, "Forbidden");

    // 8. The settings copy this call works on.
    Call call{*this, ex, copy(), nullptr, std::move(query)};
    const OperationInfo* op = findOperation(name);

    // 9. One state change at a time; sends and saves queue behind each other.
    std::unique_lock<std::mutex> transferLock;
    struct BusyRelease {
        std::atomic<bool>* flag = nullptr;
        ~BusyRelease() {
            if (flag) flag->store(false);
        }
    } busyRelease;
    if (op && op->stateChanging) {
        if (op->transfer) {
            transferLock = std::unique_lock(transfer);
            if (ex.ctx().done()) return ex.silence();
        }
        bool expected = false;
        if (!busy.compare_exchange_strong(expected, true))
            return plainError(ex, http::status::conflict, "전송 중입니다.");
        busyRelease.flag = &busy;
        done.store(0);
    }

    // 10–11. The signed-in client, where one is needed.
    call.client = auth.get();
    if ((!op || op->needsClient) && !call.client)
        return plainError(ex, http::status::unauthorized, "Google 로그인이 필요합니다.");

    // 12. Dispatch.
    if (!op) return plainError(ex, http::status::not_found, notFound);

    // 13. The answer.
    auto result = op->run(call);
    if (!result) {
        if (result.error().cancelled()) return ex.silence();
        return plainError(ex, http::status::bad_request, result.error().text);
    }
    res.result(http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = encodeJson(*result) + "\n";
}

}  // namespace kp::service
