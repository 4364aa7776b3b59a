#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "../common/deadline.hpp"
#include "platform/process.hpp"

extern char** environ;  // NOLINT: the process environment, declared by no header

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace platform {

namespace {

using detail::Clock;
using detail::deadline_after;
using detail::passed;

std::error_code errno_code(int err = errno) { return {err, std::system_category()}; }

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

ExitStatus decode_status(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

// Milliseconds for poll(): until `deadline` (rounded up), at most the stop check's
// interval when `stop` may ask; -1 when nothing bounds the wait.
int poll_timeout(const std::optional<Clock::time_point>& deadline, const std::stop_token& stop) {
    if (!deadline && !stop.stop_possible()) return -1;
    return static_cast<int>(detail::next_wait_ms(deadline, stop.stop_possible(), 1 << 30));
}

// Without a pidfd (an old kernel) the exit is noticed by polling at this interval.
constexpr int exit_poll_interval_ms = 10;

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    UniqueFd pidfd;  // readable once the child has exited; empty on old kernels
    std::mutex mutex;
    std::optional<ExitStatus> status;  // set once the child has been reaped

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (pid <= 0 || status) return;
        // The child runs on; collect its exit so that it leaves no zombie behind.
        const pid_t child = pid;
        try {
            std::thread([child] {
                int raw = 0;
                while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the zombie stays until the launcher exits.
        }
    }

    // Collects the exit status when the child has ended; never blocks.
    std::expected<std::optional<ExitStatus>, std::error_code> try_reap() {
        const std::lock_guard lock(mutex);
        if (status) return status;
        for (;;) {
            int raw = 0;
            const pid_t r = ::waitpid(pid, &raw, WNOHANG);
            if (r == pid) {
                status = decode_status(raw);
                return status;
            }
            if (r == 0) return std::optional<ExitStatus>{};
            if (errno == EINTR) continue;
            return std::unexpected(errno_code());
        }
    }

    // Once the child has been reaped its group is left alone, unless `reaped_too`: then
    // what it started and left behind is still killed (its pid cannot have been given
    // to another process while the group still has members).
    std::error_code kill_group(bool reaped_too = false) {
        const std::lock_guard lock(mutex);
        if (status && !reaped_too) return {};
        // The child leads its own process group: this reaches what it started too.
        if (::kill(-pid, SIGKILL) == 0) return {};
        if (errno == ESRCH && !status && ::kill(pid, SIGKILL) == 0) return {};
        return errno == ESRCH ? std::error_code{} : errno_code();
    }

    // Waits until the child has ended, `stop` asked or `deadline` passed.
    std::expected<ExitStatus, std::error_code> wait_until(const std::stop_token& stop,
                                                          std::optional<Clock::time_point> deadline) {
        for (;;) {
            auto reaped = try_reap();
            if (!reaped) return std::unexpected(reaped.error());
            if (*reaped) return **reaped;
            if (stop.stop_requested()) {
                return std::unexpected(std::make_error_code(std::errc::operation_canceled));
            }
            if (passed(deadline)) return std::unexpected(std::make_error_code(std::errc::timed_out));

            std::array<pollfd, 1> fds{};
            nfds_t count = 0;
            if (pidfd) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
            int timeout = poll_timeout(deadline, stop);
            if (!pidfd) timeout = timeout < 0 ? exit_poll_interval_ms : std::min(timeout, exit_poll_interval_ms);
            if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) return std::unexpected(errno_code());
        }
    }

    // Kills the child and collects its exit.
    void kill_and_reap(bool reaped_too = false) {
        (void)kill_group(reaped_too);
        (void)wait_until({}, std::nullopt);
    }
};

namespace {

struct SpawnFiles {
    int out = -1;  // the child's standard output (capture and file modes)
    int err = -1;  // the child's standard error (capture mode; file mode uses `out`)
};

// "NAME=value" entries: the launcher's environment with `extra` set on top.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
};

std::expected<std::unique_ptr<ChildProcess::State>, std::error_code> spawn(const ProcessOptions& options,
                                                                          OutputMode mode, SpawnFiles files) {
    if (options.program.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    for (const auto& arg : options.args) {
        if (arg.find('\0') != std::string::npos) {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
    }

    SpawnSetup setup;
    int rc = 0;
    auto check = [&rc](int r) {
        if (rc == 0) rc = r;
    };

    switch (mode) {
        case OutputMode::capture:
            check(::posix_spawn_file_actions_adddup2(&setup.actions_, files.out, STDOUT_FILENO));
            check(::posix_spawn_file_actions_adddup2(&setup.actions_, files.err, STDERR_FILENO));
            break;
        case OutputMode::discard:
            check(::posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
            check(::posix_spawn_file_actions_adddup2(&setup.actions_, STDOUT_FILENO, STDERR_FILENO));
            break;
        case OutputMode::file:
            check(::posix_spawn_file_actions_adddup2(&setup.actions_, files.out, STDOUT_FILENO));
            check(::posix_spawn_file_actions_adddup2(&setup.actions_, files.out, STDERR_FILENO));
            break;
    }
    // Nothing the launcher holds open (the log file, sockets, other children's
    // pipes) leaks into the child, whether or not it was opened close-on-exec.
    check(::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1));
    if (options.working_dir) {
        check(::posix_spawn_file_actions_addchdir_np(&setup.actions_, options.working_dir->c_str()));
    }

    // A process group of its own (so that kill() reaches what the child starts; a new
    // session makes one too), no blocked signals and default dispositions for the
    // signals the launcher handles or ignores itself.
    const int group = options.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    check(::posix_spawnattr_setflags(&setup.attr_,
                                     static_cast<short>(group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
    if (!options.new_session) check(::posix_spawnattr_setpgroup(&setup.attr_, 0));
    sigset_t none;
    sigemptyset(&none);
    check(::posix_spawnattr_setsigmask(&setup.attr_, &none));
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, sig);
    }
    check(::posix_spawnattr_setsigdefault(&setup.attr_, &defaults));
    if (rc != 0) return std::unexpected(errno_code(rc));

    // A relative program names a file from the launcher's current directory, not
    // from the child's working directory (which is entered before the exec).
    std::error_code abs_ec;
    const std::string program = options.program.is_absolute()
                                    ? options.program.string()
                                    : std::filesystem::absolute(options.program, abs_ec).string();
    if (abs_ec) return std::unexpected(abs_ec);
    std::vector<char*> argv;
    argv.reserve(options.args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));  // NOLINT: the C interface takes char*
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));  // NOLINT
    argv.push_back(nullptr);

    std::vector<std::string> env_entries;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.env.empty()) {
        env_entries = merged_environment(options.env);
        envp.reserve(env_entries.size() + 1);
        for (auto& entry : env_entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    auto state = std::make_unique<ChildProcess::State>();
    pid_t pid = -1;
    // Exactly the named file is executed; glibc reports a failed exec as the result.
    rc = ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), env);
    if (rc != 0) return std::unexpected(errno_code(rc));
    state->pid = pid;
    state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (state->pidfd.get() < 0) state->pidfd.reset();
    return state;
}

std::expected<UniqueFd, std::error_code> open_output_file(const std::filesystem::path& path) {
    if (path.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(errno_code());
    return fd;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
    std::array<int, 2> fds{-1, -1};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno_code());
    Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
    const int flags = ::fcntl(p.read.get(), F_GETFL);
    if (flags < 0 || ::fcntl(p.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::unexpected(errno_code());
    }
    return p;
}

// Reads what the pipe holds now. Closes it at its end; fails on a read error.
std::error_code drain(UniqueFd& fd, std::string& into) {
    std::array<char, 65536> buffer{};
    while (fd) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            fd.reset();
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            const std::error_code ec = errno_code();
            fd.reset();
            return ec;
        }
    }
    return {};
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<ChildProcess, std::error_code> ChildProcess::start(const ProcessOptions& options) {
    SpawnFiles files;
    UniqueFd file;
    switch (options.output) {
        case OutputMode::capture:
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        case OutputMode::discard:
            break;
        case OutputMode::file: {
            auto opened = open_output_file(options.output_file);
            if (!opened) return std::unexpected(opened.error());
            file = std::move(*opened);
            files.out = file.get();
            break;
        }
    }
    auto state = spawn(options, options.output, files);
    if (!state) return std::unexpected(state.error());
    return ChildProcess(std::move(*state));
}

std::int64_t ChildProcess::id() const noexcept { return state_ ? state_->pid : -1; }

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return state_->try_reap();
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait(std::stop_token stop,
                                                              std::optional<std::chrono::milliseconds> timeout) {
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return state_->wait_until(stop, deadline_after(timeout));
}

std::error_code ChildProcess::kill() {
    if (!state_) return std::make_error_code(std::errc::invalid_argument);
    return state_->kill_group();
}

std::expected<ProcessOutput, std::error_code> run_process(const ProcessOptions& options, RunLimits limits) {
    const auto deadline = deadline_after(limits.timeout);
    const std::stop_token& stop = limits.stop;

    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected(err_pipe.error());

    auto spawned = spawn(options, OutputMode::capture, SpawnFiles{out_pipe->write.get(), err_pipe->write.get()});
    // Only the child may hold the write ends now, so that the reads end with it.
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!spawned) return std::unexpected(spawned.error());
    ChildProcess::State& child = **spawned;

    ProcessOutput result;
    UniqueFd& out = out_pipe->read;
    UniqueFd& err = err_pipe->read;
    auto give_up = [&](std::error_code ec) -> std::expected<ProcessOutput, std::error_code> {
        // Pipes still open after the child's exit are held by what it started.
        child.kill_and_reap(out || err);
        return std::unexpected(ec);
    };

    for (;;) {
        if (!child.status) {
            auto reaped = child.try_reap();
            if (!reaped) return give_up(reaped.error());
        }
        if (!out && !err && child.status) break;
        if (stop.stop_requested()) return give_up(std::make_error_code(std::errc::operation_canceled));
        if (passed(deadline)) return give_up(std::make_error_code(std::errc::timed_out));

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        if (out) fds[count++] = pollfd{out.get(), POLLIN, 0};
        if (err) fds[count++] = pollfd{err.get(), POLLIN, 0};
        if (!child.status && child.pidfd) fds[count++] = pollfd{child.pidfd.get(), POLLIN, 0};
        int timeout = poll_timeout(deadline, stop);
        if (!child.status && !child.pidfd) {
            timeout = timeout < 0 ? exit_poll_interval_ms : std::min(timeout, exit_poll_interval_ms);
        }
        if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) return give_up(errno_code());

        if (auto ec = drain(out, result.out)) return give_up(ec);
        if (auto ec = drain(err, result.err)) return give_up(ec);
    }
    result.status = *child.status;
    return result;
}

std::optional<std::filesystem::path> find_executable(const std::filesystem::path& name) {
    auto qualifies = [](const std::filesystem::path& candidate) {
        struct stat st {};
        return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.has_parent_path()) {
        if (qualifies(name)) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // An empty or relative entry would resolve from the current directory; a bare
        // name never resolves there.
        if (!dir.empty() && dir.front() == '/') {
            auto candidate = std::filesystem::path(dir) / name;
            if (qualifies(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace platform
