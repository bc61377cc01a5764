// The settings record and its file settings.json.
#pragma once
#include <string>
#include <string_view>

namespace kp {

struct Store {
    bool Configured = false;
    bool MutePopup = false;
    bool MuteSound = false;
    std::string Base;
    std::string Device;
    std::string Sender;
    std::string Downloads;
    std::string Theme;  // the page's colours: "" follows the system, else "light" or "dark"
};

// The compact, HTML-safe JSON text of the file.
std::string encodeSettings(const Store& s);
// Reads leniently: what is missing, null or of the wrong type stays empty.
Store decodeSettings(std::string_view text);

}  // namespace kp
