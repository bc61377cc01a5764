#include "service/operations.h"

#include <array>

namespace kp::service {

namespace {
// name, run, needs a client, state-changing, transfer
constexpr std::array operations{
    OperationInfo{"info", info, false, false, false},
    OperationInfo{"login", login, false, true, false},
    OperationInfo{"logout", logout, false, true, false},
    OperationInfo{"setup", setup, false, true, false},
    OperationInfo{"folder", folder, false, false, false},
    OperationInfo{"progress", progress, false, false, false},
};
}  // namespace

const OperationInfo* findOperation(std::string_view name) {
    for (const auto& op : operations)
        if (op.name == name) return &op;
    return nullptr;
}

Json localConfig(const Store& s, bool logged) {
    Json j = Json::object();
    j["Device"] = s.Device;
    j["Downloads"] = s.Downloads;
    j["Logged"] = logged;
    j["MutePopup"] = s.MutePopup;
    j["MuteSound"] = s.MuteSound;
    return j;
}

}  // namespace kp::service
