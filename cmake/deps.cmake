# Every dependency is a Debian 12 package installed by scripts/install-deps.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(LibArchive REQUIRED)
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
  # headers must not ask for DLL imports, and their system libraries come along.
  find_package(ZLIB REQUIRED)
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
endif()

if(ALMAROQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
