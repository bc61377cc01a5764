// The sign-in state: OAuth 2.0 authorization code with PKCE through the
// loopback service, the refresh token sealed in login.bin.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "core/context.h"
#include "core/endpoints.h"
#include "core/query.h"
#include "signin/client.h"
#include "signin/oauth.h"

namespace kp::signin {

class Auth {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // `now` times the 10-minute attempt; `send` carries the token requests.
    explicit Auth(WallClock now = std::chrono::system_clock::now, Send send = http::send);
    ~Auth();

    // Reads the client description (built-in, then client.json beside the
    // executable) and a saved token. Fails when no usable client is configured.
    Status init(const std::string& dataFolder, const std::string& host,
                const endpoints::Google& google = endpoints::production());
    // The same with a given client description in place of those two.
    Status init(const std::string& dataFolder, const std::string& host, std::string_view description,
                const endpoints::Google& google = endpoints::production());

    // The authorization address of a new attempt (replaces an earlier one).
    std::string start();
    // Completes the attempt from the browser's return; the text is for the tab.
    std::string finish(const Query& query, const Context& ctx);
    // The signed-in client, or none. Waits for the lock.
    ClientPtr get();
    Status logout();

    void lock() { mu_.lock(); }
    bool tryLock() { return mu_.try_lock(); }
    void unlock() { mu_.unlock(); }
    // Without locking: the caller holds the lock.
    ClientPtr clientLocked() const { return client_; }

private:
    void use(Token token);

    WallClock now_;
    Send send_;
    std::mutex mu_;
    std::shared_ptr<const OAuth> config_;
    std::string state_;
    std::string verifier_;
    std::string path_;
    std::chrono::system_clock::time_point until_{};
    ClientPtr client_;
};

// Opens an address (the sign-in, a memo's link) in a web browser, as the one
// argument of the browser program; returns once it has started.
Status openInBrowser(const std::string& url);

}  // namespace kp::signin
