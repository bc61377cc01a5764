#include "shell/instance.h"

#include "platform/crypto.h"
#include "platform/files.h"

namespace kp::shell {

std::string instanceLockPath(const std::string& dataFolder) { return files::join(dataFolder, "main.lock"); }

std::string instanceSocketPath(const std::string& dataFolder, const std::string& runtimeFolder) {
    std::string name = "kitepost-" + crypto::sha256Hex(dataFolder).substr(0, 32) + ".sock";
    if (!runtimeFolder.empty()) {
        std::string path = files::join(runtimeFolder, name);
        if (path.size() <= socketPathLimit) return path;
    }
    std::string inData = files::join(dataFolder, "main.sock");
    return inData.size() <= socketPathLimit ? inData : std::string();
}

}  // namespace kp::shell
