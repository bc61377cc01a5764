// The Windows desktop host has no windows yet (they come on WebView2): until
// then there is no display to open them on, and every start serves headless.
#include "shell/desktop.h"

namespace kp::shell {

bool displayAvailable() { return false; }

Status desktopWindow(const std::string&, const std::string&, const DesktopHooks&) {
    return fail("이 Windows 버전에는 아직 데스크톱 창이 없습니다. --serve로 시작해 출력된 주소를 브라우저에서 여세요.");
}

}  // namespace kp::shell
