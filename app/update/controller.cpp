#include "update/controller.h"

#include "core/json.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "update/copy.h"
#include "update/messages.h"
#include "update/search.h"

namespace kp::update {

std::string statusScript(const std::string& text, bool pending) {
    return "window.updateStatus?.(" + encodeJson(Json(text)) + "," + (pending ? "true" : "false") + ")";
}

Environment processEnvironment(std::string dataFolder) {
    Environment env;
    env.dataFolder = std::move(dataFolder);
    env.executable = folders::executablePath();
    env.pid = processes::currentId();
    env.startFinisher = [](const std::string& program, const std::string& plan) {
        return processes::startWithInput(program, {"--apply-update"}, plan);
    };
    return env;
}

// Lives as long as the controller or the last piece of background work that
// reports back to it; those reach it only through a weak reference on the UI
// thread, so work that ends after the window is gone changes nothing.
struct UpdateUI::State {
    Host host;
    Config config;
    Environment env;
    std::optional<UpdatePlan> plan;
    bool checking = false;
    bool applying = false;

    void status(const std::string& message) { host.show(message, plan.has_value()); }
};

UpdateUI::UpdateUI(Host host, Config config, Environment env)
    : st_(std::make_shared<State>()) {
    st_->host = std::move(host);
    st_->config = std::move(config);
    st_->env = std::move(env);
}

UpdateUI::~UpdateUI() = default;

bool UpdateUI::pending() const { return st_->plan.has_value(); }

void UpdateUI::status(const std::string& message) { st_->status(message); }

void UpdateUI::check(bool announce) {
    auto& s = *st_;
    if (s.plan) return s.status(messages::install(s.plan->Release.Version));
    if (s.checking) return;
    if (!s.config.checks()) return s.status(messages::notChecked(s.config.version));
    s.checking = true;
    if (announce) s.status(std::string(messages::checking));

    std::weak_ptr<State> weak = st_;
    std::thread([weak, dispatch = s.host.dispatch, config = s.config, env = s.env] {
        Found found = search(config, env.dataFolder, env.executable, env.pid, env.client);
        dispatch([weak, found = std::move(found)]() mutable {
            auto st = weak.lock();
            if (!st) return;
            st->checking = false;
            st->plan = std::move(found.plan);
            st->status(found.message);
        });
    }).detach();
}

void UpdateUI::apply() {
    auto& s = *st_;
    if (!s.plan || s.applying) return;
    if (s.host.chatsOpen && s.host.chatsOpen()) return s.status(std::string(messages::closeChats));

    // Verifying and copying tens of megabytes would freeze the window: that
    // runs in the background, and its outcome comes back to the UI thread.
    s.applying = true;
    enum class Outcome { invalid, notPrepared, notStarted, started };
    std::weak_ptr<State> weak = st_;
    std::thread([weak, dispatch = s.host.dispatch, config = s.config, env = s.env, plan = *s.plan] {
        Outcome outcome = [&] {
            if (!plan.valid(config)) return Outcome::invalid;
            std::string copy = files::join(files::folderOf(plan.Package), "apply-" + config.version);
            if (!copyBinary(plan.Target, copy)) return Outcome::notPrepared;
            if (!env.startFinisher(copy, encodeJson(toJson(plan)))) return Outcome::notStarted;
            return Outcome::started;
        }();
        dispatch([weak, outcome] {
            auto st = weak.lock();
            if (!st) return;
            st->applying = false;
            switch (outcome) {
                case Outcome::invalid:
                    st->plan.reset();
                    return st->status(std::string(messages::verifyFailed));
                case Outcome::notPrepared: return st->status(std::string(messages::prepareFailed));
                case Outcome::notStarted: return st->status(std::string(messages::startFailed));
                case Outcome::started: return st->host.quit();
            }
        });
    }).detach();
}

Schedule::Schedule(std::function<void()> tick, std::chrono::milliseconds first, std::chrono::milliseconds every) {
    thread_ = std::thread([this, tick = std::move(tick), first, every] {
        std::unique_lock lk(mu_);
        auto wait = first;
        while (!cv_.wait_for(lk, wait, [this] { return stopping_; })) {
            lk.unlock();
            tick();
            lk.lock();
            wait = every;
        }
    });
}

Schedule::~Schedule() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

}  // namespace kp::update
