// The update-finishing role ("--apply-update"): run from the apply copy after
// the application has handed over, it replaces the application's executable
// with the verified package and starts the new version.
#pragma once
#include <chrono>
#include <string>

#include "core/error.h"
#include "core/io.h"
#include "update/config.h"

namespace kp::update {

// How long the role waits; the defaults are the product's.
struct FinishTiming {
    std::chrono::milliseconds exitWait = std::chrono::seconds(20);  // for the old application to end
    std::chrono::milliseconds settle = std::chrono::milliseconds(900);
    int copyAttempts = 8;
    std::chrono::milliseconds copyPause = std::chrono::milliseconds(500);
};

// The one message of every failure: the old executable is left in place and
// the user is sent to the maker's web site.
std::string finishFailure();

// Reads the plan from `input` and applies it. Nothing is replaced unless the
// plan verifies, its process is the target's and has ended, the target is
// still the executable this copy was made from, and the package matches the
// signed release; the result is checked against the release again.
Status finishUpdate(Reader& input, const Config& config, const FinishTiming& timing = {});

}  // namespace kp::update
