# Writes a C++ source holding the bytes of every file of a folder, for
# shell/app_files.hpp. Run at build time (cmake -P), so that an edit of a
# file rebuilds the source.
# Usage: cmake -DSOURCE_DIR=folder -DOUTPUT=file.cpp -P embed_files.cmake
file(GLOB names RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT names)
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS names)
  if(IS_DIRECTORY ${SOURCE_DIR}/${name})
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char file_${index}[] = {${bytes} '\\0'};\n")
  string(APPEND table "    {\"${name}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
"// Generated from ${SOURCE_DIR} by cmake/embed_files.cmake: do not edit.
#include \"shell/app_files.hpp\"

namespace silk::shell {
namespace {

${arrays}
constexpr AppFile files[] = {
${table}};

}  // namespace

std::span<const AppFile> app_files() { return files; }

}  // namespace silk::shell
")
# Only a real change touches the source, so that the binary is not relinked.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
