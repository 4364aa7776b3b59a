# Fails when a source under shared/, launcher/ or platform/ includes <regex>. Its matcher
# recurses once per character, so a long text from a server, a file or another program
# runs it out of stack; text from outside is searched by hand in one pass instead.
# Run as: cmake -DROOT=<source folder> -P no_regex.cmake
set(found "")
foreach(dir shared launcher platform)
  file(GLOB_RECURSE sources "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "#[ \t]*include[ \t]*<regex>")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND found "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "<regex> in the sources (search outside text in one pass by hand):\n${found}")
endif()
