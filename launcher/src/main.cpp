// The program's entry: the environment, console exit events, the log, the command
// line, the settings, then the window until it closes.
//
// The self-update test builds this file once more as an executable of its own, with
// ALMAROQ_UPDATE_SERVER_FROM_ENV set: that one takes its update server and the CA to
// trust from the environment. The product is built without it and never reads them.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "app/unified_app.hpp"
#include "config/runtime_config.hpp"
#include "launcher/update.hpp"
#include "platform/console_text.hpp"
#include "platform/environment.hpp"
#include "platform/stop_message.hpp"
#include "platform/parent_console.hpp"
#include "shared/paths.hpp"
#include "utils/app_dirs.hpp"
#include "utils/console_exit.hpp"
#include "utils/startup.hpp"
#include "window/unified_window.hpp"

namespace {

// A start-up failure: the message once on standard error, never in the log, and
// where the program has no console to print it on, in a message box as well.
int fail(const std::string& message) {
    (void)platform::write_text(stderr, message + "\n");
    platform::show_stop_message(launcher::app::unified_app::product_name, message);
    return 1;
}

#ifdef ALMAROQ_UPDATE_SERVER_FROM_ENV
void take_update_server_from_environment() {
    auto url = platform::environment_variable("ALMAROQ_TEST_UPDATE_URL");
    if (!url || !url->text) return;
    std::optional<std::filesystem::path> ca_file;
    if (auto ca = platform::environment_variable("ALMAROQ_TEST_UPDATE_CA"); ca && ca->text) {
        ca_file = shared::paths::utf8_path(*ca->text);
    }
    launcher::launcher::update::use_update_server(std::move(*url->text), std::move(ca_file));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    platform::attach_parent_console();
#ifdef ALMAROQ_UPDATE_SERVER_FROM_ENV
    take_update_server_from_environment();
#endif
    if (auto prepared = utils::startup::prepare_environment(); !prepared) return fail(prepared.error());
    if (!utils::console_exit::install_console_exit_handler()) return fail("Error setting Ctrl-C handler");
    const auto logs_dir = utils::startup::launcher_logs_dir();
    if (!logs_dir) return fail(logs_dir.error());
    if (auto logger = utils::startup::init_logger(*logs_dir); !logger) return fail(logger.error());

    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    std::ostringstream out;
    std::ostringstream err;
    const auto command_line = utils::startup::parse_command_line(args, out, err);
    if (const auto* early = std::get_if<utils::startup::EarlyExit>(&command_line)) {
        (void)platform::write_text(stdout, out.str());
        (void)platform::write_text(stderr, err.str());
        return early->status;
    }
    const bool launch = std::get<utils::startup::RunRequest>(command_line).launch;

    const auto data_dir = utils::checked::app_data_dir();
    if (!data_dir) return fail(data_dir.error().message());
    auto config = config::runtime_config::read_config(*data_dir);
    if (!config) return fail(config.error().message());
    if (auto ran = window::unified_window::run_unified_app(std::move(*config), launch); !ran) return fail(ran.error());
    return 0;
}
