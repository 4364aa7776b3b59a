#pragma once
// The process's own environment variables, read and changed as text.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// What the environment holds under `name`.
struct EnvironmentValue {
    // The value as UTF-8 when it is valid Unicode text; nothing when it is not.
    std::optional<std::string> text;
};

// The variable `name`, or nothing when it is not set. An empty value is set.
std::optional<EnvironmentValue> environment_variable(std::string_view name);

// Removes `name` from the process's environment; removing one that is not set is
// no error. Call while no other thread reads the environment.
std::error_code remove_environment_variable(std::string_view name);

// The program's arguments as UTF-8, the program's path first. On Windows they are
// read from the wide command line (`argv` is in the ANSI code page there); on
// Linux they are `argv` as given.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace platform
