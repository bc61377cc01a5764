// The background search for a newer release: manifest, package, plan.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "update/config.h"
#include "update/plan.h"
#include "update/release_server.h"

namespace kp::update {

struct Found {
    std::optional<UpdatePlan> plan;  // none when there is nothing to apply
    std::string message;             // the status text for the page
};

// Tries each release server in order: the first verified manifest decides.
// A newer release has its package downloaded (or reused when one in
// <dataFolder>/Updates still matches) and verified before a plan is made for
// `executable` and the process `pid`. Never touches the controller's state.
Found search(const Config& config, const std::string& dataFolder, const std::string& executable, std::uint32_t pid,
             const ReleaseClient& client = {});

// <dataFolder>/Updates, where packages and the apply copy live.
std::string updatesFolder(const std::string& dataFolder);

}  // namespace kp::update
