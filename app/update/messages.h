// The update texts the page shows in its update line and banner.
#pragma once
#include <string>
#include <string_view>

namespace kp::update::messages {

inline std::string install(std::string_view version) { return std::string(version) + " 업데이트 설치"; }
inline constexpr std::string_view checking = "새 버전 확인 중…";
inline std::string upToDate(std::string_view version) { return "최신 버전입니다 · " + std::string(version); }
// A newer release that has no package for this system.
inline std::string noneForSystem(std::string_view version) {
    return "이 시스템용 새 버전이 없습니다 · " + std::string(version);
}
// A newer release for an executable this user cannot replace (a system package).
inline std::string systemPackage(std::string_view version) {
    return "시스템 패키지 관리자로 업데이트하세요 · " + std::string(version);
}
// A build without release servers or key.
inline std::string notChecked(std::string_view version) {
    return "이 빌드는 업데이트를 확인하지 않습니다 · " + std::string(version);
}
inline constexpr std::string_view checkFailed = "업데이트를 확인하지 못했습니다";
inline constexpr std::string_view closeChats = "대화창을 모두 닫은 뒤 다시 눌러 주세요";
inline constexpr std::string_view verifyFailed = "파일 검증 실패 · 다시 확인";
inline constexpr std::string_view prepareFailed = "업데이트 준비 실패 · 다시 시도";
inline constexpr std::string_view startFailed = "업데이트 실행 실패 · 다시 시도";
// Found before quitting: the program's folder cannot take the new version.
inline std::string cannotInstall(std::string_view reason) {
    return "업데이트를 설치할 수 없습니다 · " + std::string(reason);
}

}  // namespace kp::update::messages
