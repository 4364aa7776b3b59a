/*
 * Start-up steps that run before the window, each returning its failure as text or, for the
 * command line, as a status to exit with. The command line is parsed against one flag and the
 * environment loses one variable. The log directory is found under the app data directory, and the
 * logger is installed on a file there only after that file is known to open for appending.
 */
#include "utils/startup.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "platform/environment.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "utils/app_dirs.hpp"

namespace launcher::utils::startup {

namespace fs = std::filesystem;

CommandLine parse_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    CLI::App app("Generates instances described in an instance file", "generate-instance");
    bool launch = false;
    app.add_flag("-l,--launch", launch, "Launch the game in the last used configuration")->disable_flag_override();
    // The program's own file name, not its full path, becomes the command name shown in help and
    // errors.
    if (!args.empty()) app.name(shared::paths::utf8_text(shared::paths::utf8_path(args[0]).filename()));
    // Everything after the program's path; an empty span leaves nothing to parse.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    // The flag takes no value; the parser would still read "--launch=true" as one.
    for (const std::string& arg : rest) {
        if (arg.starts_with("--launch=")) {
            err << "--launch takes no value\n" << "Run with --help for more information.\n";
            // Status 2, the same as for any other argument error.
            return EarlyExit{2};
        }
    }
    std::reverse(rest.begin(), rest.end());  // CLI11 takes the arguments last first
    try {
        // Help (-h, --help) comes back as CallForHelp and exits with 0; every other parse error is
        // printed with a hint and exits with 2.
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return EarlyExit{0};
    } catch (const CLI::ParseError& e) {
        err << e.what() << "\n" << "Run with --help for more information.\n";
        return EarlyExit{2};
    }
    return RunRequest{launch};
}

std::expected<void, std::string> prepare_environment() {
    if (const std::error_code ec = platform::remove_environment_variable("DYLD_FALLBACK_LIBRARY_PATH")) {
        return std::unexpected(ec.message());
    }
    return {};
}

std::expected<fs::path, std::string> launcher_logs_dir() {
    const auto data_dir = checked::app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error().message());
    const auto dir = shared::paths::checked::logs_dir(*data_dir);
    // The message is the error's text followed by the last entry of its chain.
    if (!dir) return std::unexpected(fmt::format("{}: {}", dir.error().message(), dir.error().chain().back()));
    std::error_code ec;
    // Whatever the checked step left, only an existing directory is accepted; an error from the
    // check counts as not a directory.
    if (!fs::is_directory(*dir, ec)) return std::unexpected(std::string("Failed to create logs directory"));
    return *dir;
}

std::expected<void, std::string> init_logger(const fs::path& logs_dir) {
    const fs::path file = logs_dir / "launcher.log";
    // The logger reports a file it cannot open and goes on without it; start-up
    // stops instead, with the system's words.
    std::ofstream probe(file, std::ios::app | std::ios::binary);
    if (!probe) {
        std::error_code ec;
        const std::string name = shared::paths::utf8_text(file);
        // The directory case gets its own words; every other failure to open gets the generic
        // ones.
        if (fs::is_directory(file, ec)) return std::unexpected(fmt::format("{}: Is a directory", name));
        return std::unexpected(fmt::format("{}: cannot be opened for appending", name));
    }
    // Closed before the logger opens the same file.
    probe.close();
    shared::logs::init_logging(file);
    return {};
}

bool self_update_enabled() {
    const auto value = platform::environment_variable(development_run_variable);
    // Any text in the variable, empty included, marks a development run.
    if (value && value->text) {
        shared::logs::info("launcher::update_app::app", "Running from the development build; skipping the self-update");
        return false;
    }
    return true;
}

}  // namespace launcher::utils::startup
