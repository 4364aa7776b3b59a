# Fails when a source under shared/, launcher/, platform/, tests/ or bench/ declares a
# std::stop_callback. Destroying one while request_stop() runs it on another thread waits
# on a semaphore whose wakeup MinGW's libstdc++ can lose, which hangs the Windows build;
# waits look at their token between bounded steps instead (shared/stop_wait.hpp).
# Run as: cmake -DROOT=<source folder> -P no_stop_callback.cmake
set(found "")
foreach(dir shared launcher platform tests bench)
  file(GLOB_RECURSE sources "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "stop_callback")
    foreach(line IN LISTS lines)
      # A declaration or a use: "stop_callback<", "stop_callback name(" or "stop_callback{".
      if(line MATCHES "stop_callback[ \t]*[<({]" OR line MATCHES "stop_callback[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]")
        file(RELATIVE_PATH rel "${ROOT}" "${source}")
        string(STRIP "${line}" line)
        string(APPEND found "  ${rel}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "std::stop_callback in the sources (use the bounded waits of shared/stop_wait.hpp):\n${found}")
endif()
