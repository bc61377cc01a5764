#include "core/startup.h"

#include <cstdio>

#include "core/uid.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/signals.h"
#include "service/app.h"

namespace kp {

Role roleOf(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--chat-window") return Role::chatWindow;
    if (args.size() == 1 && args[0] == "--apply-update") return Role::applyUpdate;
    return Role::application;
}

namespace {
// Until the desktop shell exists every start serves headless: print the
// page's address and serve until asked to stop.
Status serveUntilTerminated(service::App& app) {
    std::printf("%s\n", app.address().c_str());
    std::fflush(stdout);
    signals::waitForTermination();
    return ok();
}
}  // namespace

Status run(bool headless) {
    (void)headless;
    std::string data = files::join(folders::dataRoot(), "KiteVaultAPI");
    if (auto r = files::makeDirs(data); !r) return r;

    // The app record lives until the process ends: requests in flight may still
    // use it after the listener closes.
    auto* app = new service::App();
    app->key = uid();
    app->config = files::join(data, "settings.json");
    app->s = readSettings(app->config);

    if (app->s.Sender.empty()) {
        app->s.Sender = uid();
        app->s.Device = folders::hostName();
        if (auto r = writeSettings(app->config, app->s); !r) return r;
    }
    app->s.Downloads = folders::downloads();

    service::Server server;
    auto host = server.listen();
    if (!host) return fail(host.error());
    app->host = *host;

    if (auto r = app->auth.init(data, app->host); !r) {
        server.close();
        return r;
    }
    server.start([app](service::Exchange& ex) { app->handle(ex); });

    auto result = serveUntilTerminated(*app);
    server.close();
    return result;
}

}  // namespace kp
