# cmake -DROOT=<source dir> -DFILES=<relative paths, ;-separated> -DOUT=<file.cpp> -P embed_assets.cmake
# Writes a C++ source that holds each file's bytes and the table BuiltinFiles() returns.
set(body "// Generated from the files under assets/; do not edit.\n#include \"client/app/builtin_assets.h\"\n\nnamespace app {\nnamespace {\n")
set(table "")
# CMake's regular expressions have no counted repetition: spell out 32 bytes.
string(REPEAT "0x[0-9a-f][0-9a-f]," 32 row)
set(i 0)
foreach(rel ${FILES})
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 32 bytes.
  string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${i}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${rel}\", kFile${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "const BuiltinFile kFiles[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND body "std::span<const BuiltinFile> BuiltinFiles() { return kFiles; }\n\n}  // namespace app\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
