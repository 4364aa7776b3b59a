// The same on every system: the differences (a session of its own on Linux, no
// console window on Windows, how the end is reported) are those of ChildProcess.

#include <atomic>
#include <utility>

#include "platform/game_process.hpp"
#include "platform/process.hpp"

namespace platform {

struct GameProcess::State {
    ChildProcess child;
    // Set before the kill is sent, so that the end it causes is never read as a crash.
    std::atomic<bool> killed{false};

    explicit State(ChildProcess c) : child(std::move(c)) {}

    int exit_code(const ExitStatus& status) const {
        if (status.code) return *status.code;
        if (killed.load()) return 1;
        return 128 + status.signal;
    }
};

GameProcess::GameProcess(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
GameProcess::GameProcess(GameProcess&&) noexcept = default;
GameProcess& GameProcess::operator=(GameProcess&&) noexcept = default;
GameProcess::~GameProcess() = default;

std::expected<GameProcess, std::error_code> GameProcess::start(const GameCommand& command) {
    ProcessOptions options;
    options.program = command.program;
    options.args = command.args;
    options.working_dir = command.working_dir;
    options.output = OutputMode::file;
    options.output_file = command.log_file;
    options.no_window = true;
    options.new_session = true;
    auto child = ChildProcess::start(options);
    if (!child) return std::unexpected(child.error());
    return GameProcess(std::make_unique<State>(std::move(*child)));
}

std::int64_t GameProcess::id() const noexcept { return state_ ? state_->child.id() : -1; }

std::expected<std::optional<int>, std::error_code> GameProcess::try_wait() {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto status = state_->child.try_wait();
    if (!status) return std::unexpected(status.error());
    if (!*status) return std::optional<int>{};
    return std::optional<int>(state_->exit_code(**status));
}

std::expected<int, std::error_code> GameProcess::wait(std::stop_token stop) {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto status = state_->child.wait(std::move(stop));
    if (!status) return std::unexpected(status.error());
    return state_->exit_code(*status);
}

std::error_code GameProcess::kill() {
    if (!state_) return std::make_error_code(std::errc::invalid_argument);
    state_->killed.store(true);
    return state_->child.kill();
}

}  // namespace platform
