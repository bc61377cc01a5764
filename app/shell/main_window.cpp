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

TrayChoice trayChoiceOf(int id) {
    switch (id) {
        case 101: return TrayChoice::open;
        case 102: return TrayChoice::quit;
        default: return TrayChoice::none;
    }
}

TrayEvent trayEventOf(unsigned message) {
    using namespace trayEvents;
    switch (message) {
        case leftUp: case leftDouble: case select: case keySelect: return TrayEvent::open;
        case rightUp: case contextMenu: return TrayEvent::menu;
        default: return TrayEvent::nothing;
    }
}

}  // namespace kp::shell
