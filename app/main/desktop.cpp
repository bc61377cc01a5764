#include "main/desktop.h"

#include <cstdio>
#include <thread>

#include "platform/signals.h"
#include "shell/desktop.h"

namespace kp {

Status serveDesktop(const std::string& address, const std::string& dataFolder) {
    shell::DesktopHooks hooks;
    hooks.started = [&](const shell::DesktopControl& control) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        // SIGINT or SIGTERM (a session ending) ends the app as its tray menu does.
        std::thread([quit = control.quit] {
            signals::waitForTermination();
            quit();
        }).detach();
    };
    // Arrival notices (hooks.notices) and the update check and apply
    // (hooks.checkUpdate, hooks.applyUpdate) plug in here.
    return shell::desktopWindow(dataFolder, address, hooks);
}

}  // namespace kp
