# Writes ${OUT}: the bytes of ${IN} as kp::res::${NAME}().
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "#include <string_view>\nnamespace kp::res {\nstatic const char data[] = {${bytes}'\\0'};\nstd::string_view ${NAME}() { return {data, ${size}}; }\n}\n")
