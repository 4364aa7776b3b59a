#pragma once
// The steps of start-up that come before the window: the environment, the log
// directory and the log, the command line and the choice of mode.

#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace launcher::utils::startup {

// Set (to any text, even empty) by scripts/run for the launcher it starts: a
// development run, which skips the self-update and opens the launcher at once.
inline constexpr std::string_view development_run_variable = "ALMAROQ_DEVELOPMENT_RUN";

// What the command line asks for.
struct RunRequest {
    bool launch = false;
};
// The process ends with this status before any window opens (help: 0; an
// argument the command does not define, or a value given to the flag: 2).
struct EarlyExit {
    int status = 0;
};
using CommandLine = std::variant<RunRequest, EarlyExit>;

// Reads `args` (the program's path first) against the command "generate-instance"
// with its one flag --launch / -l. Help goes to `out`, errors to `err`.
CommandLine parse_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Removes DYLD_FALLBACK_LIBRARY_PATH from the environment (nothing when absent).
std::expected<void, std::string> prepare_environment();

// <app data dir>/logs, created with its parents when missing. Never moved by the
// data_dir setting.
std::expected<std::filesystem::path, std::string> launcher_logs_dir();

// Opens "launcher.log" in `logs_dir` for appending (created when missing, never
// truncated) and installs the logger on it and on standard error.
std::expected<void, std::string> init_logger(const std::filesystem::path& logs_dir);

// False for a development run (after logging so), true otherwise.
bool self_update_enabled();

}  // namespace launcher::utils::startup
