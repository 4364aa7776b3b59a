# Every dependency is a Debian 12 package installed by scripts/install-deps, except libcurl and
# libarchive on Linux: scripts/build-linux-deps builds those two from Debian's source packages,
# static and lean (Debian's shared builds bring some sixty libraries into every start), and
# the Windows build takes everything from scripts/build-windows-deps.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
if(NOT WIN32)
  # Run at every configure (a warm run only checks its key); a change to the recipe
  # configures again. The results are set over what an earlier configure found.
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-linux-deps"
                  OUTPUT_VARIABLE linux_deps RESULT_VARIABLE linux_deps_result)
  string(STRIP "${linux_deps}" linux_deps)
  string(REGEX REPLACE ".*\n" "" linux_deps "${linux_deps}")
  if(NOT linux_deps_result EQUAL 0 OR NOT EXISTS "${linux_deps}/.complete")
    message(FATAL_ERROR "libcurl and libarchive could not be built (scripts/build-linux-deps)")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/scripts/build-linux-deps" "${PROJECT_SOURCE_DIR}/scripts/deps-common"
               "${PROJECT_SOURCE_DIR}/scripts/fetch-source")
  set(CURL_DIR "${linux_deps}/lib/cmake/CURL" CACHE PATH "libcurl's CMake package" FORCE)
  set(LibArchive_INCLUDE_DIR "${linux_deps}/include" CACHE PATH "libarchive's headers" FORCE)
  set(LibArchive_LIBRARY "${linux_deps}/lib/libarchive.a" CACHE FILEPATH "libarchive" FORCE)
  find_package(CURL CONFIG REQUIRED)
  set(ALMAROQ_DEPENDENCY_PREFIX "${linux_deps}")
else()
  find_package(CURL REQUIRED)
  set(ALMAROQ_DEPENDENCY_PREFIX "${ALMAROQ_WINDOWS_PREFIX}")
endif()
# Their headers are compiled into our code too.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${ALMAROQ_DEPENDENCY_PREFIX}/=>")
find_package(OpenSSL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(ZLIB REQUIRED)
# libarchive is a static library everywhere: its header must not ask for DLL imports, and
# its own dependencies come along.
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
# cpp-httplib (a header with a shared library in Debian) serves the test servers only; tests/ links it.
find_package(pugixml REQUIRED)
if(NOT WIN32)
  # The secret service that keeps the key sealing stored tokens.
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  # The desktop's colour scheme (the portal over the session bus, the desktop's
  # settings) and the system's fonts.
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  find_package(Fontconfig REQUIRED)
endif()

if(WIN32)
  # The Windows build links the static libraries scripts/build-windows-deps makes; their
  # system libraries come along.
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES bcrypt)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
endif()

if(ALMAROQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
