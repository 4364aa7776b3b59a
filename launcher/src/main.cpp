// The program's entry: the environment, console exit events, the log, the command
// line, the settings, then the window until it closes.

#include <cstdio>
#include <iostream>
#include <string>
#include <variant>

#include "config/runtime_config.hpp"
#include "platform/environment.hpp"
#include "utils/app_dirs.hpp"
#include "utils/console_exit.hpp"
#include "utils/startup.hpp"
#include "window/unified_window.hpp"

namespace {

// A start-up failure: the message on standard error, never in the log.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    if (auto prepared = utils::startup::prepare_environment(); !prepared) return fail(prepared.error());
    if (!utils::console_exit::install_console_exit_handler()) return fail("Error setting Ctrl-C handler");
    const auto logs_dir = utils::startup::launcher_logs_dir();
    if (!logs_dir) return fail(logs_dir.error());
    if (auto logger = utils::startup::init_logger(*logs_dir); !logger) return fail(logger.error());

    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    const auto command_line = utils::startup::parse_command_line(args, std::cout, std::cerr);
    if (const auto* early = std::get_if<utils::startup::EarlyExit>(&command_line)) {
        std::cout.flush();
        std::cerr.flush();
        return early->status;
    }
    const bool launch = std::get<utils::startup::RunRequest>(command_line).launch;

    config::runtime_config::Config config = config::runtime_config::load_config(utils::app_data_dir());
    if (auto ran = window::unified_window::run_unified_app(std::move(config), launch); !ran) return fail(ran.error());
    return 0;
}
