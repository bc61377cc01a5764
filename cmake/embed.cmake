# kp_embed(target name file [name file ...]): a static library exposing each
# file's bytes as `kp::res::<name>()` (a std::string_view), regenerated when
# the file changes.
function(kp_embed target)
  set(sources)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name file)
    set(out ${CMAKE_BINARY_DIR}/embed/${name}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DIN=${file} -DOUT=${out}
              -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      COMMENT "Embedding ${name}" VERBATIM)
    list(APPEND sources ${out})
  endwhile()
  add_library(${target} STATIC ${sources})
endfunction()
