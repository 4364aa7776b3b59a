#pragma once
// The game as a child process: started once per launch, then watched, awaited and
// killed by the launch screen.
//
// The game is started by path with its arguments as they are (never through a
// shell), in its instance directory, with the launcher's environment and standard
// input, and with its standard output and standard error both going to one log
// file in the order it writes them. Nothing else the launcher holds open reaches
// it. On Windows it gets no console window; on Linux it runs in a session of its
// own. Either way it outlives its handle and the launcher itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// How a Java class path is written on this platform.
struct ClasspathStyle {
    std::string_view separator;  // between entries: ";" on Windows, ":" on Linux
    bool backslashes = false;    // Windows: every "/" of the joined text becomes "\"
};

const ClasspathStyle& classpath_style() noexcept;

struct GameCommand {
    std::filesystem::path program;   // the Java executable, as it is named
    std::vector<std::string> args;   // UTF-8 texts, each passed as exactly one argument
    std::filesystem::path working_dir;
    // Created, or emptied when it exists, just before the start; on Windows it stays
    // open to other readers, writers and deleters while the game runs.
    std::filesystem::path log_file;
};

// A started game. Moves, never copies. try_wait, wait and kill may be called from
// different threads. Dropping the handle leaves the game running.
class GameProcess {
public:
    // Fails with the system's error when the log file cannot be created or the
    // program cannot be started; nothing runs then.
    static std::expected<GameProcess, std::error_code> start(const GameCommand& command);

    GameProcess(GameProcess&&) noexcept;
    GameProcess& operator=(GameProcess&&) noexcept;
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    ~GameProcess();

    std::int64_t id() const noexcept;

    // The exit code once the game has ended, else nothing; never blocks. On Linux a
    // game ended by a signal reports 1 when kill() ended it and 128 plus the
    // signal's number otherwise, as a shell would show it.
    std::expected<std::optional<int>, std::error_code> try_wait();

    // Waits for the end and gives the exit code as try_wait does. Stops waiting with
    // std::errc::operation_canceled when `stop` asks first; the game runs on then.
    std::expected<int, std::error_code> wait(std::stop_token stop = {});

    // Ends the game and whatever it started. Killing a game that has ended already
    // is no error.
    std::error_code kill();

    struct State;

private:
    explicit GameProcess(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace platform
