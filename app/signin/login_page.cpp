#include "signin/login_page.h"

namespace kp::signin {

namespace {
std::string attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

std::string loginPage(std::string_view address) {
    const std::string to = attribute(address);
    return "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" + to + "\">\n"
           "<title>kitepost 로그인</title></head>\n"
           "<body><p><a href=\"" + to + "\">Google 로그인으로 이동</a></p></body></html>\n";
}

}  // namespace kp::signin
