#include "update/finish.h"

#include <thread>

#include "core/json.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "update/copy.h"
#include "update/plan.h"
#include "update/release.h"
#include "update/release_server.h"

namespace kp::update {

namespace {

// The plan is a manifest and three short members: the manifest's own limit serves.
constexpr std::size_t kPlanLimit = kManifestLimit;

std::optional<Sum> sumOf(const std::string& path) {
    auto in = files::Input::open(path);
    if (!in) return std::nullopt;
    Sum s = sum(**in);
    if (s.error) return std::nullopt;
    return s;
}

// The old application: it must be the target's program, and it must end.
bool oldProcessEnded(const UpdatePlan& plan, const FinishTiming& timing) {
    auto old = processes::Watched::open(plan.PID);
    if (!old) return true;  // gone already
    if (auto image = old->image()) {
        if (*image != plan.Target) return false;  // the identifier belongs to another program now
    } else if (!old->ended()) {
        return false;  // running, but not provably ours
    }
    return old->waitForEnd(timing.exitWait);
}

// The executable to be replaced is still the one this copy was made from.
bool targetUnchanged(const std::string& target) {
    auto own = sumOf(folders::executablePath());
    auto current = sumOf(target);
    return own && current && own->size == current->size && own->hash == current->hash;
}

// copyBinary with retries: a file being scanned or still held may refuse for a moment.
Status copyPersistently(const std::string& source, const std::string& target, const FinishTiming& timing) {
    Status copied = fail("not tried");
    for (int attempt = 0; attempt < timing.copyAttempts; ++attempt) {
        if (copied = copyBinary(source, target); copied) return copied;
        std::this_thread::sleep_for(timing.copyPause);
    }
    return copied;
}

}  // namespace

std::string finishFailure() {
    std::string s(site());
    std::string advice = s.empty() ? "제작자의 웹 사이트에서 최신 버전을 내려받아 설치해 주세요."
                                   : "최신 버전을 " + s + "에서 내려받아 설치해 주세요.";
    return "업데이트를 적용하지 못했습니다. " + advice;
}

Status finishUpdate(Reader& input, const Config& config, const FinishTiming& timing) {
    const auto F = [] { return fail(finishFailure()); };

    auto json = decodeJsonPrefix(input, kPlanLimit);
    if (!json) return F();
    auto decoded = planFromJson(*json);
    if (!decoded) return F();
    const UpdatePlan& plan = *decoded;
    // The target is the executable file itself, named from the root.
    if (!files::absolute(plan.Target) || !files::regularFile(plan.Target) || !plan.valid(config)) return F();

    if (!oldProcessEnded(plan, timing)) return F();
    std::this_thread::sleep_for(timing.settle);
    if (!targetUnchanged(plan.Target) || !plan.valid(config)) return F();

    if (!copyPersistently(plan.Package, plan.Target, timing)) return F();
    const File* entry = plan.Release.file(packageKind(plan.Target));
    if (!entry || !entry->check(plan.Target)) {
        // Never leave an unverified program behind: this copy is the old one.
        (void)copyPersistently(folders::executablePath(), plan.Target, timing);
        return F();
    }

    (void)files::remove(plan.Package);
    return processes::startDetached(plan.Target, {});
}

}  // namespace kp::update
