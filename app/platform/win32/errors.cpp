#include "platform/errors.h"

#include <winsock2.h>
#include <windows.h>

namespace kp::errors {

// Windows error codes (GetLastError, Winsock) as the same sentences the Linux
// build gives for the errno values of the same meaning.
std::string systemMessage(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "파일이나 폴더가 없습니다";
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return "권한이 없습니다";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return "같은 이름이 이미 있습니다";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "디스크 공간이 부족합니다";
        case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, missing from MinGW's headers
            return "디스크 사용 한도를 넘었습니다";
        case ERROR_WRITE_PROTECT: return "읽기 전용 저장소입니다";
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: return "이름이 너무 깁니다";
        case ERROR_DIRECTORY: return "폴더가 있어야 할 자리에 파일이 있습니다";
        case ERROR_DIR_NOT_EMPTY: return "폴더가 비어 있지 않습니다";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY: return "다른 프로그램이 사용 중입니다";
        case ERROR_TOO_MANY_OPEN_FILES: return "열린 파일이 너무 많습니다";
        case ERROR_CRC:
        case ERROR_IO_DEVICE: return "저장 장치 입출력 오류가 났습니다";
        case ERROR_FILE_TOO_LARGE: return "파일이 너무 큽니다";
        case ERROR_CANT_RESOLVE_FILENAME: return "심볼릭 링크가 너무 많이 이어집니다";
        case ERROR_NOT_SAME_DEVICE: return "다른 저장 장치로는 옮길 수 없습니다";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return "메모리가 부족합니다";
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME: return "잘못된 값입니다";
        case ERROR_BAD_EXE_FORMAT: return "실행할 수 없는 파일입니다";
        case ERROR_OPERATION_ABORTED: return "작업이 중단되었습니다";
        case WSAEADDRINUSE: return "주소가 이미 사용 중입니다";
        case WSAEADDRNOTAVAIL: return "주소를 사용할 수 없습니다";
        case WSAECONNREFUSED: return "연결이 거부되었습니다";
        case WSAEACCES: return "권한이 없습니다";
        case WSAENOBUFS:
        case WSAEMFILE: return "시스템 자원이 일시적으로 부족합니다";
        case ERROR_NOT_READY:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST: return "장치를 찾을 수 없습니다";
        case ERROR_BAD_NETPATH:
        case ERROR_NETNAME_DELETED: return "네트워크 파일 시스템의 연결이 끊겼습니다";
        case ERROR_DELETE_PENDING: return "파일이 지워지는 중입니다";
        default: return "시스템 오류 (코드 " + std::to_string(code) + ")";
    }
}

}  // namespace kp::errors
