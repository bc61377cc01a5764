# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread and std::mutex), linked statically so kitepost.exe needs no DLLs:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Tests run under Wine (CMAKE_CROSSCOMPILING_EMULATOR); tools/test.sh --windows
# gives them their own Wine prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KP_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KP_MINGW}-windres)

# Libraries and headers come from the MinGW sysroot only; host headers that
# serve both (Boost, nlohmann-json) are let in one folder each (cmake/windows.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${KP_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KP_WINE NAMES wine64 wine)
if(KP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KP_WINE})
endif()
