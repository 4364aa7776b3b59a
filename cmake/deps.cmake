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
endif()

if(ALMAROQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
