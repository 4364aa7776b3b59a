#pragma once
// Child processes: started by path with a list of arguments, never through a shell.
//
// Two ways to use them:
//   - run_process starts a program, reads its standard output and standard error to
//     their end while it runs (both at once, so a child that writes much can never
//     stall on a full pipe), waits for its exit and hands back both texts with the
//     exit status. A time limit and a stop token end the wait early: the child is then
//     killed together with everything it started.
//   - ChildProcess::start starts a program whose output goes to a file or nowhere and
//     returns at once with a handle that can be polled, awaited and killed.
//
// A child runs in a process group of its own on Linux and in a job object of its own
// on Windows, so that kill() also ends the processes it started (a wrapper script's
// own children, a game's helpers). A child inherits the launcher's standard input.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// Where a child's standard output and standard error go.
enum class OutputMode : std::uint8_t {
    capture,  // each into a pipe of its own, read into a string (run_process only)
    discard,  // the null device
    file,     // both into one file, created or emptied first (ProcessOptions::output_file)
};

struct ProcessOptions {
    // The executable, started as it is named: no search along PATH, no shell, no
    // extension added.
    std::filesystem::path program{};
    // The arguments after the program's own name, as UTF-8 texts, passed unchanged.
    std::vector<std::string> args{};
    // The child's working directory; the launcher's own when absent.
    std::optional<std::filesystem::path> working_dir{};
    // Variables set in the child on top of the launcher's environment (a name given
    // here replaces the launcher's value).
    std::vector<std::pair<std::string, std::string>> env{};
    OutputMode output = OutputMode::capture;
    std::filesystem::path output_file{};  // for OutputMode::file
    // Windows: create the child with CREATE_NO_WINDOW, so that a console program opens
    // no console window. No meaning on Linux.
    bool no_window = true;
    // Linux: start the child in a session of its own (which it leads, as it leads its
    // process group) instead of a process group of the launcher's session, so that
    // it is cut off from the launcher's terminal and outlives its hang-up. No meaning
    // on Windows.
    bool new_session = false;
};

struct ExitStatus {
    std::optional<int> code;  // the exit code; absent when a signal ended the child
    int signal = 0;           // Linux: the signal that ended the child, else 0

    bool success() const noexcept { return code && *code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

struct ProcessOutput {
    ExitStatus status;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
};

// A started child. Moves, never copies. Dropping the handle neither waits for nor
// kills the child: it runs on, and its exit is collected in the background.
// try_wait, wait and kill may be called from different threads.
class ChildProcess {
public:
    // Starts the program with OutputMode::discard or OutputMode::file (capture is
    // refused with std::errc::invalid_argument: use run_process). Fails with the
    // system's error when the program cannot be started.
    static std::expected<ChildProcess, std::error_code> start(const ProcessOptions& options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The system's process id.
    std::int64_t id() const noexcept;

    // The exit status when the child has ended, else nothing; never blocks.
    std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

    // Waits for the exit. Stops waiting with std::errc::timed_out when `timeout`
    // passes first and with std::errc::operation_canceled when `stop` asks first;
    // the child is left running then (call kill()).
    std::expected<ExitStatus, std::error_code> wait(std::stop_token stop = {},
                                                    std::optional<std::chrono::milliseconds> timeout = {});

    // Ends the child and what it started at once. Killing a child that has already
    // ended is no error.
    std::error_code kill();

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

struct RunLimits {
    // How long the child may run; no limit when absent.
    std::optional<std::chrono::milliseconds> timeout{};
    std::stop_token stop{};
};

// Starts the program with OutputMode::capture (whatever `options.output` says),
// drains both pipes while waiting for the exit, and returns the status with both
// texts. When `limits.timeout` passes or `limits.stop` asks first, the child and what
// it started are killed and the call fails with std::errc::timed_out or
// std::errc::operation_canceled. Fails with the system's error when the program
// cannot be started or its output cannot be read.
std::expected<ProcessOutput, std::error_code> run_process(const ProcessOptions& options,
                                                          RunLimits limits = {});

// The platform's command search for `name`. A name with a directory part is taken as
// it is (a relative one against the current directory); a bare name is looked for in
// the directories of PATH in their order. On Windows each candidate is tried with the
// extensions that PATHEXT lists (unless the name already ends with one of them); on
// Linux a candidate must be a regular file the user may execute. The first candidate
// that qualifies is the result; nothing when none does or PATH is not set.
std::optional<std::filesystem::path> find_executable(const std::filesystem::path& name);

}  // namespace platform
