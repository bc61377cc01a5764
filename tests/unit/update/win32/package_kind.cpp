// The package kind of the running system, read from the real environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "update/plan.h"

namespace {

// Sets LOCALAPPDATA for one test and puts the old value back.
class LocalAppData {
public:
    explicit LocalAppData(const wchar_t* value) {
        wchar_t buf[32768];
        DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, 32768);
        if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    }
    ~LocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", old_ ? old_->c_str() : nullptr); }

private:
    std::optional<std::wstring> old_;
};

TEST(PackageKind, TheInstalledCopyUnderAProfileOfAnyNameIsUpdatedByTheInstaller) {
    LocalAppData local(L"C:\\Users\\김철수\\AppData\\Local");
    const std::string profile = "C:\\Users\\김철수\\AppData\\Local";
    EXPECT_EQ(kp::update::packageKind(profile + "\\KiteVaultDesktop\\kitepost.exe"), "msi");
    EXPECT_EQ(kp::update::packageKind(profile + "\\KiteVaultDesktop\\other.exe"), "exe");
    EXPECT_EQ(kp::update::packageKind("D:\\tools\\kitepost.exe"), "exe");
}

}  // namespace
