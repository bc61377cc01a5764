// The web browsers that may show the Google sign-in page.
#pragma once
#include <string>
#include <vector>

namespace kp::browser {

// Programs to try in this order, each started with the address as its only argument.
std::vector<std::string> candidates();
// The user's text when none of them could be started.
std::string notFoundText();
// Whether the program (its full path) may be unable to read a file in the
// user's hidden or private folders: a browser boxed into the visible part of
// the home folder, or a launcher that hands the file to whichever browser
// the desktop picks.
bool confined(const std::string& program);

}  // namespace kp::browser
