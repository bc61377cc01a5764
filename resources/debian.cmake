# The Debian package from the same build: `cpack -G DEB` in the build folder
# makes kitepost_<version>_amd64.deb with the program in /usr/bin and the
# desktop's files under /usr/share. Depends comes from the libraries the
# program links (dpkg-shlibdeps), joined by those of the desktop module it
# carries inside itself (debian_module.cmake, run when the package is made).
install(TARGETS kitepost RUNTIME DESTINATION bin)
install(FILES ${KP_DESKTOP_ENTRY} DESTINATION share/applications)
install(FILES ${KP_METAINFO} DESTINATION share/metainfo)
install(FILES ${KP_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME kitepost.svg)
foreach(size ${KP_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/resources/icons/${size}x${size}/kitepost.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants a copyright file and a compressed change log beside every package.
set(kp_changelog ${CMAKE_BINARY_DIR}/resources/changelog.gz)
string(TIMESTAMP kp_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(kp_maintainer "kitepost developers <kitepost@${kp_domain}>")
file(WRITE ${CMAKE_BINARY_DIR}/resources/changelog
  "kitepost (${KITEPOST_VERSION}) stable; urgency=medium\n\n  * Release ${KITEPOST_VERSION}.\n\n -- ${kp_maintainer}  ${kp_changelog_date}\n")
find_program(KP_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${kp_changelog}
  COMMAND ${KP_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/resources/changelog > ${kp_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/resources/changelog VERBATIM)
add_custom_target(kp_changelog ALL DEPENDS ${kp_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/resources/copyright ${kp_changelog} DESTINATION share/doc/kitepost)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kitepost)
set(CPACK_PACKAGE_VERSION ${KITEPOST_VERSION})
set(CPACK_PACKAGE_CONTACT "${kp_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send files and memos to your other PCs through your Google Drive")
set(CPACK_PACKAGE_DESCRIPTION "kitepost is a chat with yourself: send a file or a short memo from one\nof your PCs and pick it up on another, through your own Google Drive.\nA file is saved into Downloads only after its checksum matches.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KITEPOST_SITE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KITEPOST_SITE}/")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/resources/debian_module.cmake CONTENT
  "set(KP_WORK \"${CMAKE_BINARY_DIR}/resources/module-depends\")\nset(KP_PROGRAM \"$<TARGET_FILE:kitepost>\")\nset(KP_DESKTOP_MODULE \"$<TARGET_FILE:kitepost_desktop>\")\ninclude(\"${CMAKE_SOURCE_DIR}/resources/debian_module.cmake\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/resources/debian_module.cmake)
include(CPack)
