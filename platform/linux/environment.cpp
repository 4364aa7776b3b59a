/*
 * Linux versions of reading and removing environment variables and of copying the program's
 * arguments.
 */
#include "platform/environment.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

#include "platform/utf8_reader.hpp"

namespace platform {

std::optional<EnvironmentValue> environment_variable(std::string_view name) {
    // Copied because getenv needs a null-terminated name.
    const char* value = ::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    // Set but not valid UTF-8: an empty EnvironmentValue, which callers can tell apart from
    // nullopt for an unset name.
    if (!is_utf8(text)) return EnvironmentValue{};
    return EnvironmentValue{std::string(text)};
}

std::error_code remove_environment_variable(std::string_view name) {
    if (::unsetenv(std::string(name).c_str()) != 0) return std::error_code(errno, std::generic_category());
    return {};
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> out;
    // Arguments are kept as bytes, with no UTF-8 check.
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

}  // namespace platform
