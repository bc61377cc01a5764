// The local page the sign-in browser starts on: it sends the browser on to
// exactly the address it was made for.
#include <gtest/gtest.h>

#include "signin/login_page.h"

namespace kp::signin {
namespace {

TEST(LoginPage, SendsTheBrowserOnToTheAddressWithItsAttributeCharactersEscaped) {
    std::string page = loginPage("http://127.0.0.1:9/o/oauth2/v2/auth?a=1&b=\"<x>\"");
    const std::string escaped = "http://127.0.0.1:9/o/oauth2/v2/auth?a=1&amp;b=&quot;&lt;x&gt;&quot;";
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0; url=" + escaped + "\">"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"" + escaped + "\">"), std::string::npos);
    EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
    // Nothing else of the address is left raw.
    EXPECT_EQ(page.find("b=\""), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
}

}  // namespace
}  // namespace kp::signin
