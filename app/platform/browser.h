// The web browsers that may show the Google sign-in page.
#pragma once
#include <string>
#include <vector>

namespace kp::browser {

// Programs to try in this order, each started with the address as its only argument.
std::vector<std::string> candidates();
// The user's text when none of them could be started.
std::string notFoundText();

}  // namespace kp::browser
