# The page is written as a template plus style and script sources and put
# together at build time into the one document that the executable embeds.
file(GLOB KP_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/page/template.html
  ${CMAKE_SOURCE_DIR}/page/src/*.js
  ${CMAKE_SOURCE_DIR}/page/styles/*.css)
set(KP_PAGE_HTML ${CMAKE_BINARY_DIR}/page/kitepost.html)
add_custom_command(OUTPUT ${KP_PAGE_HTML}
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${CMAKE_SOURCE_DIR}/page -DOUT=${KP_PAGE_HTML} -DVERSION=${KITEPOST_VERSION}
          -P ${CMAKE_SOURCE_DIR}/page/assemble.cmake
  DEPENDS ${KP_PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/page/assemble.cmake
  COMMENT "Assembling the page"
  VERBATIM)
add_custom_target(kp_page DEPENDS ${KP_PAGE_HTML})
