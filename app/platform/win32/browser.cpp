#include "platform/browser.h"

#include "platform/win32/text.h"

namespace kp::browser {

std::vector<std::string> candidates() {
    std::vector<std::string> out;
    // Read as UTF-16: a profile folder may have any name (a Korean user name, say).
    for (const wchar_t* base : {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"}) {
        std::string d = win32::env(base);
        // Only absolute folders: a relative one would be looked up from wherever we run.
        bool absolute = d.size() >= 3 && d[1] == ':' && (d[2] == '\\' || d[2] == '/');
        if (!absolute && !(d.size() >= 2 && d[0] == '\\' && d[1] == '\\')) continue;
        if (d.back() != '\\' && d.back() != '/') d += '\\';
        out.push_back(d + "Google\\Chrome\\Application\\chrome.exe");
        out.push_back(d + "Microsoft\\Edge\\Application\\msedge.exe");
    }
    return out;
}

std::string notFoundText() { return "Chrome 또는 Edge를 찾을 수 없습니다."; }

// Chrome and Edge installed in the program or profile folders read any file
// of the user's.
bool confined(const std::string&) { return false; }

}  // namespace kp::browser
