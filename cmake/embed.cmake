# Files compiled into a target as byte arrays.
#
#   almaroq_embed_resources(<target> NAMESPACE <c++ namespace> FILES <file>...)
#
# For each file a source is generated at build time that defines
#   std::string_view <namespace>::<name>();
# returning the file's bytes, where <name> is the file name with every character
# that cannot stand in an identifier turned into "_" ("library_overrides.json"
# gives library_overrides_json). The source is made again whenever the file
# changes. The same script, run with `cmake -P`, writes one such source.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: EMBED_INPUT, EMBED_OUTPUT, EMBED_NAMESPACE and EMBED_NAME are given.
  file(READ "${EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 32 bytes to a line, each written 0xNN.
  set(hex32 "")
  foreach(i RANGE 1 64)
    string(APPEND hex32 "[0-9a-f]")
  endforeach()
  string(REGEX REPLACE "(${hex32})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(size EQUAL 0)
    set(bytes "0x00")
  endif()
  file(WRITE "${EMBED_OUTPUT}.new"
"// Generated from ${EMBED_INPUT} by cmake/embed.cmake; do not edit.
#include <cstddef>
#include <string_view>

namespace {
const unsigned char data[] = {
${bytes}
};
}  // namespace

namespace ${EMBED_NAMESPACE} {
std::string_view ${EMBED_NAME}() {
    return std::string_view(reinterpret_cast<const char*>(data), std::size_t{${size}});
}
}  // namespace ${EMBED_NAMESPACE}
")
  file(RENAME "${EMBED_OUTPUT}.new" "${EMBED_OUTPUT}")
  return()
endif()

set(ALMAROQ_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(almaroq_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE" "FILES")
  if(NOT arg_NAMESPACE OR NOT arg_FILES)
    message(FATAL_ERROR "almaroq_embed_resources: NAMESPACE and FILES are required")
  endif()
  foreach(file IN LISTS arg_FILES)
    get_filename_component(input "${file}" ABSOLUTE)
    get_filename_component(file_name "${input}" NAME)
    string(MAKE_C_IDENTIFIER "${file_name}" name)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -DEMBED_INPUT=${input} -DEMBED_OUTPUT=${output}
              -DEMBED_NAMESPACE=${arg_NAMESPACE} -DEMBED_NAME=${name} -P "${ALMAROQ_EMBED_SCRIPT}"
      DEPENDS "${input}" "${ALMAROQ_EMBED_SCRIPT}"
      COMMENT "Embedding ${file_name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
  endforeach()
endfunction()
