// The "chrome.exe" of the Windows tests: hands the one address it is given to
// the Unix program the test names in BROWSER (the scripted browser of the
// Linux tests), which Wine can start directly.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    wchar_t program[32768];
    DWORD n = GetEnvironmentVariableW(L"BROWSER", program, 32768);
    if (n == 0 || n >= 32768) return 3;
    // A Unix path names a file of the Z: drive.
    std::wstring path = program;
    if (path.front() == L'/') {
        for (auto& c : path)
            if (c == L'/') c = L'\\';
        path = L"Z:" + path;
    }
    std::wstring line = L"\"" + path + L"\" \"" + argv[1] + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 4;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    return 0;
}
