// The Drive value of the Drive tests, on the scripted client.
#pragma once
#include <memory>
#include <string>

#include "core/endpoints.h"
#include "drive/drive.h"
#include "support/fake_client.h"

namespace kptest {

inline kp::drive::Drive driveWith(std::shared_ptr<FakeClient> c, std::string sender = "me-sender") {
    kp::Store s;
    s.Sender = std::move(sender);
    s.Device = "desk";
    return kp::drive::Drive{std::move(c), s};
}

inline std::string driveBase() { return kp::endpoints::production().drive; }

// One Drive file resource as JSON text.
inline std::string fileJson(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":")" + id + R"(.txt")" + (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace kptest
