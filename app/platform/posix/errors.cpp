#include "platform/errors.h"

#include <cerrno>

namespace kp::errors {

std::string systemMessage(int code) {
    switch (code) {
        case ENOENT: return "파일이나 폴더가 없습니다";
        case EACCES:
        case EPERM: return "권한이 없습니다";
        case EEXIST: return "같은 이름이 이미 있습니다";
        case ENOSPC: return "디스크 공간이 부족합니다";
        case EDQUOT: return "디스크 사용 한도를 넘었습니다";
        case EROFS: return "읽기 전용 저장소입니다";
        case ENAMETOOLONG: return "이름이 너무 깁니다";
        case ENOTDIR: return "폴더가 있어야 할 자리에 파일이 있습니다";
        case EISDIR: return "파일이 아니라 폴더입니다";
        case ENOTEMPTY: return "폴더가 비어 있지 않습니다";
        case EBUSY:
        case ETXTBSY: return "다른 프로그램이 사용 중입니다";
        case EMFILE:
        case ENFILE: return "열린 파일이 너무 많습니다";
        case EIO: return "저장 장치 입출력 오류가 났습니다";
        case EFBIG: return "파일이 너무 큽니다";
        case ELOOP: return "심볼릭 링크가 너무 많이 이어집니다";
        case EXDEV: return "다른 저장 장치로는 옮길 수 없습니다";
        case ENOMEM: return "메모리가 부족합니다";
        case EINVAL: return "잘못된 값입니다";
        case ENOEXEC: return "실행할 수 없는 파일입니다";
        case EAGAIN: return "시스템 자원이 일시적으로 부족합니다";
        case EINTR: return "작업이 중단되었습니다";
        case EADDRINUSE: return "주소가 이미 사용 중입니다";
        case EADDRNOTAVAIL: return "주소를 사용할 수 없습니다";
        case ECONNREFUSED: return "연결이 거부되었습니다";
        case ENODEV:
        case ENXIO: return "장치를 찾을 수 없습니다";
        case ESTALE: return "네트워크 파일 시스템의 연결이 끊겼습니다";
        default: return "시스템 오류 (코드 " + std::to_string(code) + ")";
    }
}

}  // namespace kp::errors
