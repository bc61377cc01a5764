# Run by cpack: the libraries the desktop module needs join the package's
# Depends. The module is loaded from inside the executable, so the
# executable's own links (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) do not show them.
# dpkg-shlibdeps reads the two together, and what it then names beyond the
# executable's own list is added here.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(kp_work ${KP_WORK})
file(MAKE_DIRECTORY ${kp_work}/debian)
file(WRITE ${kp_work}/debian/control "Source: kitepost\n\nPackage: kitepost\nArchitecture: any\n")

function(kp_shlibs out)
  execute_process(COMMAND dpkg-shlibdeps -O ${ARGN}
    WORKING_DIRECTORY ${kp_work} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT text MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps could not read ${ARGN}: ${err}")
  endif()
  string(REPLACE ", " ";" list "${CMAKE_MATCH_1}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

kp_shlibs(kp_program ${KP_PROGRAM})
kp_shlibs(kp_both ${KP_PROGRAM} ${KP_DESKTOP_MODULE})
list(REMOVE_ITEM kp_both ${kp_program})
list(JOIN kp_both ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
