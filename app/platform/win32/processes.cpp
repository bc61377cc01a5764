#include "platform/processes.h"

#include <thread>

#include "platform/win32/text.h"

namespace kp::processes {

namespace {
bool isFile(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool hasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// One argument as CommandLineToArgvW reads it back: quoted when it holds
// white space or quotes, backslashes doubled only where they precede a quote.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
}  // namespace

std::optional<std::string> findOnPath(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    std::wstring w = win32::wide(name);
    if (hasFolder(name)) return isFile(w) ? std::optional(name) : std::nullopt;
    // Only the folders on PATH that are absolute: never the current folder.
    std::vector<std::wstring> endings{L""};
    if (w.find(L'.') == std::wstring::npos) endings = {L".exe", L".com"};
    std::wstring path = win32::wide(win32::env(L"PATH"));
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find(L';', at);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(at, end - at);
        at = end + 1;
        bool absolute = (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
                        dir.starts_with(L"\\\\");
        if (!absolute) continue;
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        for (const auto& e : endings)
            if (isFile(dir + w + e)) return win32::utf8(dir + w + e);
    }
    return std::nullopt;
}

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    auto exe = findOnPath(program);
    if (!exe) return fail("프로그램을 찾을 수 없습니다: " + program);
    for (const auto& a : args)
        if (a.find('\0') != std::string::npos) return fail("프로그램에 넘길 수 없는 값입니다.");

    std::wstring app = win32::wide(*exe);
    std::wstring line = quote(app);
    for (const auto& a : args) line += L" " + quote(win32::wide(a));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handles of ours are inherited; the program gets its own console group
    // so a Ctrl+C meant for us does not end it.
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
        return fail("프로그램을 시작할 수 없습니다 (" + program + "): " + win32::message(GetLastError()));
    CloseHandle(pi.hThread);
    std::thread([process = pi.hProcess] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }).detach();
    return ok();
}

Status openFolder(const std::string& path) {
    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail("탐색기를 찾을 수 없습니다.");
    return startDetached(win32::utf8(std::wstring(windows, n)) + "\\explorer.exe", {path});
}

}  // namespace kp::processes
