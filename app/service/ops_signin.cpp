// Sign-in and sign-out from the page.
#include "service/operations.h"

namespace kp::service {

Result<Answer> login(Call& c) {
    if (c.client) return fail("이미 로그인되어 있습니다.");
    c.app.listings.forget();
    KP_RETURN_IF_ERROR(c.app.auth.openLogin());
    return "ok";
}

Result<Answer> logout(Call& c) {
    KP_RETURN_IF_ERROR(c.app.auth.logout());
    c.app.listings.forget();
    return "ok";
}

}  // namespace kp::service
