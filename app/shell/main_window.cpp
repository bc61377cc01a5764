#include "shell/main_window.h"

namespace kp::shell {

CloseAction closeAction(bool exiting, const std::function<bool()>& showIcon) {
    if (exiting) return CloseAction::destroy;
    return showIcon() ? CloseAction::hide : CloseAction::minimize;
}

bool tick(bool exiting, const std::function<bool()>& showIcon) {
    if (exiting) return false;
    showIcon();
    return true;
}

}  // namespace kp::shell
