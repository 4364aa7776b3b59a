#pragma once
// Ending the process: after a console control event, and whenever the window or a
// screen ends it. The log is flushed (every record already is) and the process
// leaves at once, without running the destructors of what worker threads still use.

namespace launcher::utils::console_exit {

inline constexpr const char* log_target = "launcher::utils";

// Starts the waiting thread that runs console_exit_handler on Ctrl-C, Ctrl-Break,
// closing the console, log-off and shut-down (SIGINT, SIGTERM, SIGHUP on Linux).
// False when it cannot be set up.
bool install_console_exit_handler();

// Logs "Exiting..." and ends the process with status 0.
[[noreturn]] void console_exit_handler();

// Ends the process with `status` at once.
[[noreturn]] void exit_process(int status);

}  // namespace launcher::utils::console_exit
