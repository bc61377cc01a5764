// Whether a Drive file name may be used as a local file name. The rules are
// those of Windows on every platform, so no PC ever sends a name that another
// of the user's PCs cannot save.
#pragma once
#include <string_view>

namespace kp {
bool valid(std::string_view name);

// Names only this application gives its files on their way, which start-up
// may remove when no live transfer owns them:
// "<uid>.part", the spool of a send (data folder) or a save (Downloads);
bool partialName(std::string_view name);
// a state file of the data folder before its rename: "settings.json",
// "login.bin" or a resume file followed by one uid, or a layout file
// ("window.json", "chat-<64 hex>.json") followed by "." and one uid.
bool temporaryName(std::string_view name);
}  // namespace kp
