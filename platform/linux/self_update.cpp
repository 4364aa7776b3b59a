#include "platform/self_update.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/file_io.hpp"

extern char** environ;

namespace platform {

namespace {

std::error_code errno_code(int err = errno) { return {err, std::system_category()}; }

class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // Closes now, reporting what close says.
    std::error_code close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno_code();
        return {};
    }

private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::error_code write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno_code();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// Copies `from` into `to`, which is created here, with mode 0755 whatever the
// umask, and synced before it is closed.
std::error_code copy_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd in(open_retrying(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno_code();
    Fd out(open_retrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (out.get() < 0) return errno_code();
    if (::fchmod(out.get(), 0755) != 0) return errno_code();
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_code();
        }
        if (got == 0) break;
        if (auto ec = write_all(out.get(), buffer.data(), static_cast<std::size_t>(got))) return ec;
    }
    if (::fsync(out.get()) != 0) return errno_code();
    return out.close();
}

// Makes a completed rename in `dir` durable; a failure here changes nothing of the
// result, since the rename itself has happened.
void sync_directory(const std::filesystem::path& dir) noexcept {
    Fd fd(open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::string_view update_platform_word() noexcept { return "linux"; }

std::string_view executable_suffix() noexcept { return ""; }

std::string_view executable_signature() noexcept { return "\x7f" "ELF"; }

std::expected<std::filesystem::path, std::error_code> resolve_executable_path(const std::filesystem::path& reported,
                                                                              const std::filesystem::path& running) {
    struct stat image {};
    if (::stat(running.c_str(), &image) != 0) return std::unexpected(errno_code());
    // A file whose own name ends with the marker is told apart by being the image.
    struct stat named {};
    if (::stat(reported.c_str(), &named) == 0 && named.st_dev == image.st_dev && named.st_ino == image.st_ino) {
        return reported;
    }
    // The system marks the name of an image that is no longer reachable by it: another
    // process has replaced (or removed) the file since this one started.
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = reported.native();
    if (!text.ends_with(deleted)) return reported;
    std::filesystem::path path(text.substr(0, text.size() - deleted.size()));
    struct stat replaced {};
    if (::stat(path.c_str(), &replaced) != 0) return std::unexpected(errno_code());
    if (!S_ISREG(replaced.st_mode)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return path;
}

std::expected<std::filesystem::path, std::error_code> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return resolve_executable_path(path, "/proc/self/exe");
}

std::expected<std::vector<std::string>, std::error_code> process_arguments() {
    std::string text;
    if (auto ec = read_whole_file("/proc/self/cmdline", text)) return std::unexpected(ec);
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            args.emplace_back(text.substr(start));
            break;
        }
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::error_code replace_running_executable(const std::filesystem::path& replacement,
                                           const std::filesystem::path& executable) {
    // A new file beside the executable, so the rename below stays on one file system
    // and replaces the name in one step; the running image keeps its own inode.
    const std::filesystem::path dir = executable.parent_path();
    const std::filesystem::path beside =
        dir / ("." + executable.filename().string() + ".update-" + std::to_string(::getpid()));
    ::unlink(beside.c_str());  // left by a process of this id that was cut short
    if (auto ec = copy_synced(replacement, beside)) {
        ::unlink(beside.c_str());
        return ec;
    }
    if (::rename(beside.c_str(), executable.c_str()) != 0) {
        const std::error_code ec = errno_code();
        ::unlink(beside.c_str());
        return ec;
    }
    sync_directory(dir.empty() ? std::filesystem::path(".") : dir);
    return {};
}

void remove_stale_executables(const std::filesystem::path&) noexcept {}

std::error_code start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::vector<std::string> env_entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& kv : extra_env) replaced = replaced || kv.first == name;
        if (!replaced) env_entries.emplace_back(entry);
    }
    for (const auto& [name, value] : extra_env) env_entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    std::vector<std::string> arg_copies(args);
    for (auto& arg : arg_copies) {
        if (arg.find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    // The standard streams are inherited; nothing else this process holds open is.
    int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The launcher blocks or handles console signals on threads of its own; the new
    // program starts with none blocked and the default dispositions.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = -1;
    if (rc == 0) rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) return errno_code(rc);
    return {};
}

bool is_read_only_error_code(std::error_code code) noexcept {
    if (code.category() != std::system_category() && code.category() != std::generic_category()) return false;
    const int value = code.value();
    return value == EACCES || value == EPERM || value == EROFS;
}

}  // namespace platform
