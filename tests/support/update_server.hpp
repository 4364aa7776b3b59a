#pragma once
// The update server as the self-update tests script it: a loopback HTTPS server
// naming one of two builds, and the update source that points the launcher at it.

#include <string>

#include "launcher/update.hpp"
#include "support/http_server.hpp"

namespace test_support {

// The build the tests' launcher is, and another one.
inline const std::string this_build(40, 'a');
inline const std::string other_build = "0123456789abcdef0123456789abcdef01234567";
// Where the Linux launcher looks on the server below "/launcher".
inline const std::string version_path = "/launcher/version_linux.txt";
inline const std::string executable_path = "/launcher/Almaroq Launcher";

// A Linux launcher of build this_build that asks `server` and trusts its CA.
inline launcher::launcher::update::UpdateSource loopback_update_source(const HttpServer& server) {
    launcher::launcher::update::UpdateSource source;
    source.base_url = server.url("/launcher");
    source.ca_file = server.ca_file();
    source.build_id = this_build;
    source.platform_word = "linux";
    source.executable_suffix = "";
    source.executable_signature = "\x7f" "ELF";
    return source;
}

}  // namespace test_support
