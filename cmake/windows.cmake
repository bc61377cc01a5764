# What a Windows build uses in place of the Linux packages: Boost.Asio/Beast and
# nlohmann-json are header-only and come from the host's packages, each through
# a folder that holds only that library (never all of /usr/include, whose
# system headers would shadow MinGW's); libgcrypt comes from the MinGW sysroot.
set(KP_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${KP_HOST_INCLUDE})
foreach(lib boost nlohmann)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run tools/setup.sh --windows")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${KP_HOST_INCLUDE}/${lib} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${KP_HOST_INCLUDE})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
# The server hands each connection's socket from its event loop to the thread
# that serves the request and back. A socket tied to an I/O completion port
# stays tied to it unless the system can replace the association (Windows 8.1
# and later can, Wine cannot), so Asio's I/O completion ports would make every
# hand-over fail. Its select()-based reactor moves sockets freely.
target_compile_definitions(Boost::headers INTERFACE BOOST_ASIO_DISABLE_IOCP)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KP_HOST_INCLUDE})

find_path(KP_GCRYPT_INCLUDE gcrypt.h REQUIRED)
find_library(KP_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
find_library(KP_GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
add_library(Gcrypt::gcrypt INTERFACE IMPORTED)
target_include_directories(Gcrypt::gcrypt SYSTEM INTERFACE ${KP_GCRYPT_INCLUDE})
target_link_libraries(Gcrypt::gcrypt INTERFACE ${KP_GCRYPT_LIB} ${KP_GPG_ERROR_LIB} ws2_32)

# Windows 10 and later; Unicode entry points; no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# Beast's templates outgrow the default section count of a COFF object.
add_compile_options(-Wa,-mbig-obj)

# The executable's resources (resources/kitepost.rc) through windres.
enable_language(RC)
