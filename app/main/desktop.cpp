#include "main/desktop.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "platform/signals.h"
#include "shell/chime.h"
#include "shell/desktop.h"
#include "shell/chime_player.h"
#include "update/controller.h"

namespace kp {

Status serveDesktop(const std::string& address, const std::string& dataFolder, const std::vector<std::string>& args) {
    // Made once the window runs and ended after it, the schedule first, so
    // that no check is queued for a controller that is gone.
    std::unique_ptr<update::UpdateUI> updates;
    std::unique_ptr<update::Schedule> schedule;

    shell::DesktopHooks hooks;
    hooks.started = [&](const shell::DesktopControl& control) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        update::Host host{
            .dispatch = control.dispatch,
            .show = [run = control.runInPage](const std::string& text,
                                              bool pending) { run(update::statusScript(text, pending)); },
            .chatsOpen = [open = control.openChats] { return open() > 0; },
            .quit = control.quit,
        };
        updates = std::make_unique<update::UpdateUI>(std::move(host), update::buildConfig(),
                                                     update::processEnvironment(dataFolder, args));
        schedule = std::make_unique<update::Schedule>(
            [dispatch = control.dispatch, u = updates.get()] { dispatch([u] { u->check(false); }); });
        // SIGINT or SIGTERM (a session ending) ends the app as its tray menu does.
        std::thread([quit = control.quit] {
            signals::waitForTermination();
            quit();
        }).detach();
    };
    hooks.checkUpdate = [&](bool visible) {
        if (updates) updates->check(visible);
    };
    hooks.applyUpdate = [&] {
        if (updates) updates->apply();
    };
    // The chime is made once, at start; the popup plays it for the notices
    // that ask for sound (the page leaves that out when the settings mute it).
    shell::ChimePlayer chime(shell::makeChime());
    hooks.playChime = [&chime] { chime.play(); };

    auto result = shell::desktopWindow(dataFolder, address, hooks);
    schedule.reset();
    updates.reset();
    return result;
}

}  // namespace kp
