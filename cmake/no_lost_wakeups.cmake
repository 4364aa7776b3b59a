# Fails when a source under shared/, launcher/, platform/, tests/ or bench/ waits on a
# wake-up that MinGW's libstdc++ can lose, which hangs the Windows build: a
# std::stop_callback (destroying one while request_stop() runs it on another thread waits
# on a semaphore), a latch, a barrier, a semaphore, or an atomic wait. Waits look at their
# condition between bounded steps instead (shared/stop_wait.hpp; in tests
# tests/support/wait_until.hpp).
# Run as: cmake -DROOT=<source folder> -P no_lost_wakeups.cmake
cmake_minimum_required(VERSION 3.20)
set(identifier "[A-Za-z_][A-Za-z0-9_]*")
# An atomic's declaration: "atomic<...> name", "atomic_flag name", "atomic_ref<...> name",
# also inside a smart pointer ("shared_ptr<std::atomic<int>> name") or made by one
# ("name = std::make_shared<std::atomic<int>>"). (file(STRINGS) splits a line at its
# semicolons, so a declaration may also end the text.)
set(atomic_declaration "atomic(_${identifier})?(<[^;{()]*>)?[ \t&*]+(${identifier})[ \t]*([;{=(,)]|$)")
set(atomic_made "(${identifier})[ \t]*=[ \t]*(std::)?make_(shared|unique)[ \t]*<[ \t]*(std::)?atomic")

set(sources "")
foreach(dir shared launcher platform tests bench)
  file(GLOB_RECURSE found_sources "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.h")
  list(APPEND sources ${found_sources})
endforeach()

# The names declared atomic in a file.
function(atomic_names source out)
  set(names "")
  file(STRINGS "${source}" lines REGEX "atomic")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "${atomic_declaration}" declarations "${line}")
    foreach(declaration IN LISTS declarations)
      string(REGEX MATCH "${atomic_declaration}" _ "${declaration}")
      list(APPEND names "${CMAKE_MATCH_3}")
    endforeach()
    if(line MATCHES "${atomic_made}")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A source also sees the atomics of the headers with its stem (a class's members).
foreach(source IN LISTS sources)
  if(source MATCHES "\\.h(pp)?$")
    get_filename_component(stem "${source}" NAME_WE)
    atomic_names("${source}" names)
    list(APPEND header_atomics_${stem} ${names})
  endif()
endforeach()

set(found "")
foreach(source IN LISTS sources)
  get_filename_component(stem "${source}" NAME_WE)
  atomic_names("${source}" atomics)
  list(APPEND atomics ${header_atomics_${stem}})
  list(REMOVE_DUPLICATES atomics)

  file(STRINGS "${source}" lines REGEX "stop_callback|latch|barrier|semaphore|wait|notify")
  foreach(line IN LISTS lines)
    set(refused FALSE)
    # A stop callback's declaration or use: "stop_callback<", "stop_callback name(" or "stop_callback{".
    if(line MATCHES "stop_callback[ \t]*[<({]" OR line MATCHES "stop_callback[ \t]+${identifier}[ \t]*[({]")
      set(refused TRUE)
    endif()
    if(line MATCHES "std::(latch|barrier|counting_semaphore|binary_semaphore)([^A-Za-z0-9_]|$)"
       OR line MATCHES "#[ \t]*include[ \t]*<(latch|barrier|semaphore)>"
       OR line MATCHES "atomic(_flag)?_(wait|wait_explicit|notify_one|notify_all)[ \t]*\\(")
      set(refused TRUE)
    endif()
    foreach(name IN LISTS atomics)
      if(line MATCHES "(^|[^A-Za-z0-9_])${name}[ \t]*(\\.|->)[ \t]*(wait|notify_one|notify_all)[ \t]*\\(")
        set(refused TRUE)
      endif()
    endforeach()
    if(refused)
      file(RELATIVE_PATH rel "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND found "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "A wait whose wake-up MinGW's libstdc++ can lose, in the sources "
                      "(use the bounded waits of shared/stop_wait.hpp or tests/support/wait_until.hpp):\n${found}")
endif()
