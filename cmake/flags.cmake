# Warnings for our own targets only; third-party headers come in as SYSTEM includes.
add_library(almaroq_warnings INTERFACE)
target_compile_options(almaroq_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)

option(ALMAROQ_WERROR "Treat warnings in our code as errors" ON)
if(ALMAROQ_WERROR)
  target_compile_options(almaroq_warnings INTERFACE -Werror)
endif()

option(ALMAROQ_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(ALMAROQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlapping copies inside libstdc++'s own string code at -O2 for the
  # Windows target (a false alarm fixed in GCC 13), and takes the inactive member of a
  # std::expected holding an error for an uninitialised read.
  target_compile_options(almaroq_warnings INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()

# File names compiled into the executables (where a broken invariant was found, debug
# information) are named relative to the sources and the build folder, never by this
# machine's folders; deps.cmake adds the dependency folders. The last map that matches wins.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
