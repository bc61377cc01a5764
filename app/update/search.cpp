#include "update/search.h"

#include "platform/files.h"
#include "update/messages.h"

namespace kp::update {

std::string updatesFolder(const std::string& dataFolder) { return files::join(dataFolder, "Updates"); }

Found search(const Config& config, const std::string& dataFolder, const std::string& executable, std::uint32_t pid,
             const ReleaseClient& client) {
    const Found failed{std::nullopt, std::string(messages::checkFailed)};
    for (const auto& base : config.origins) {
        auto release = read(base, config.key, client);
        if (!release) continue;
        if (!newer(release->Version, config.version)) return {std::nullopt, messages::upToDate(config.version)};

        if (executable.empty()) return failed;
        std::string kind = packageKind(executable);
        // An executable the system's package manager put where this user may
        // not write would fail halfway through replacing: its updates come
        // from that package manager. The installer package updates its own.
        if (kind != "msi" && !files::replaceable(executable))
            return {std::nullopt, messages::systemPackage(release->Version)};
        std::string folder = updatesFolder(dataFolder);
        if (!files::makeDirs(folder)) return failed;
        // Windows builds read the same manifest: a release without a package
        // for this system is simply no update here.
        const File* entry = release->file(kind);
        if (!entry) return {std::nullopt, messages::noneForSystem(config.version)};
        if (!entry->plausible()) continue;

        std::string package = files::join(folder, release->Version + "." + kind);
        if (!entry->check(package)) {
            auto download = fetch(base, *release, kind, folder, client);
            if (!download) continue;
            if (!files::renameOver(*download, package)) {
                (void)files::remove(*download);
                continue;
            }
        }
        std::string version = release->Version;
        return {UpdatePlan{std::move(*release), package, executable, pid, 0, {}}, messages::install(version)};
    }
    return failed;
}

}  // namespace kp::update
