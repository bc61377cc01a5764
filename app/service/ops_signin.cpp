// Sign-in and sign-out from the page.
#include "service/operations.h"

namespace kp::service {

Result<Json> login(Call& c) {
    if (c.client) return fail("이미 로그인되어 있습니다.");
    if (auto r = signin::openLogin(c.app.auth.start()); !r) return fail(r.error());
    return "ok";
}

Result<Json> logout(Call& c) {
    if (auto r = c.app.auth.logout(); !r) return fail(r.error());
    return "ok";
}

}  // namespace kp::service
