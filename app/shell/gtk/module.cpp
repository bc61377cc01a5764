// The desktop module's export: what the executable calls once it has loaded
// the module (shell/loader/).
#include <memory>

#include "shell/chime_player.h"
#include "shell/desktop_module.h"
#include "shell/gtk/dialogs.h"

extern "C" __attribute__((visibility("default"))) const kp::shell::DesktopModule* kitepost_desktop_module() {
    using namespace kp::shell;
    static const DesktopModule table{
        .desktopWindow = &desktopWindow,
        .errorDialog = &gtk::errorDialog,
        .chimePlayer = [](std::vector<std::uint8_t> wav) -> std::function<void()> {
            return [player = std::make_shared<ChimePlayer>(std::move(wav))] { player->play(); };
        },
    };
    return &table;
}
