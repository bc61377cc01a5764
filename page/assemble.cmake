# cmake -DPAGE_DIR=<page folder> -DOUT=<file> -DVERSION=<x.y.z> -P assemble.cmake
# Replaces every "/*@include path*/" of template.html with that file (paths
# relative to the page folder) and "@VERSION@" with the program's version,
# and checks that the configuration slot the service fills in appears exactly once.
cmake_policy(SET CMP0053 NEW)  # "@VERSION@" below is text, not a variable
if(NOT PAGE_DIR OR NOT OUT OR NOT VERSION)
  message(FATAL_ERROR "assemble.cmake needs PAGE_DIR, OUT and VERSION")
endif()
file(READ ${PAGE_DIR}/template.html doc)
string(REGEX MATCHALL "/\\*@include [^*]+\\*/" directives "${doc}")
foreach(directive IN LISTS directives)
  string(REGEX REPLACE "^/\\*@include ([^*]+)\\*/$" "\\1" rel "${directive}")
  if(NOT EXISTS ${PAGE_DIR}/${rel})
    message(FATAL_ERROR "page: included file ${rel} is missing")
  endif()
  file(READ ${PAGE_DIR}/${rel} part)
  string(REPLACE "${directive}" "${part}" doc "${doc}")
endforeach()

string(REPLACE "@VERSION@" "${VERSION}" doc "${doc}")

set(slot "/*localConfig*/null")
string(FIND "${doc}" "${slot}" first)
string(FIND "${doc}" "${slot}" last REVERSE)
if(first EQUAL -1)
  message(FATAL_ERROR "page: the configuration slot ${slot} is missing")
endif()
if(NOT first EQUAL last)
  message(FATAL_ERROR "page: the configuration slot ${slot} appears more than once")
endif()
string(FIND "${doc}" "/*@include" leftover)
if(NOT leftover EQUAL -1)
  message(FATAL_ERROR "page: an include directive was left unresolved")
endif()
file(WRITE ${OUT}.tmp "${doc}")
file(RENAME ${OUT}.tmp ${OUT})
