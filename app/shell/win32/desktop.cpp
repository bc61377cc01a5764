// The Windows desktop host has no windows yet (they come on WebView2): until
// then every start serves headless, and says so.
#include "shell/desktop.h"

namespace kp::shell {

std::string windowlessReason() {
    return "이 Windows 버전에는 아직 창이 없어 창 없이 실행합니다. 출력된 주소를 브라우저에서 여세요.";
}

Status desktopWindow(const std::string&, const std::string&, const DesktopHooks&) {
    return fail("이 Windows 버전에는 아직 데스크톱 창이 없습니다. --serve로 시작해 출력된 주소를 브라우저에서 여세요.");
}

}  // namespace kp::shell
