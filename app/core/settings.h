// The settings record and its file settings.json.
#pragma once
#include <string>

#include "core/error.h"

namespace kp {

struct Store {
    std::string Target;  // destination room of one send; never read from or written to the file
    bool Configured = false;
    bool MutePopup = false;
    bool MuteSound = false;
    std::string Base;
    std::string Device;
    std::string Sender;
    std::string Downloads;
};

// Reads leniently: what is missing, null or of the wrong type stays empty.
Store readSettings(const std::string& path);
// Writes the whole record (owner-only), replacing the file in one step.
Status writeSettings(const std::string& path, const Store& s);

// The compact, HTML-safe JSON text of the file.
std::string encodeSettings(const Store& s);
Store decodeSettings(std::string_view text);

}  // namespace kp
