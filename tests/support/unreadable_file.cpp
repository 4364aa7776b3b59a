#include "support/unreadable_file.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace test_support {

#ifdef _WIN32

namespace {

// Runs `body` while a handle of the given sharing holds `file`; its call ends the hold.
int while_shared(const std::filesystem::path& file, DWORD sharing,
                 const std::function<int(const std::function<void()>& let_go)>& body) {
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return -1;
    const auto let_go = [&held] {
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    };
    const int result = body(let_go);
    let_go();
    return result;
}

}  // namespace

int while_unreadable(const std::filesystem::path& file, const std::function<int(const std::function<void()>& read_again)>& body) {
    // Reading is refused to every other opener; a rename or a deletion is let through.
    return while_shared(file, FILE_SHARE_DELETE, body);
}

int while_held(const std::filesystem::path& file, const std::function<int(const std::function<void()>& let_go)>& body) {
    return while_shared(file, 0, body);
}

BriefHold::BriefHold(const std::filesystem::path& file, std::chrono::milliseconds duration) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    held_ = true;
    releaser_ = std::thread([handle, duration] {
        std::this_thread::sleep_for(duration);
        ::CloseHandle(handle);
    });
}

int while_unmovable(const std::filesystem::path& file, const std::function<int()>& body) {
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return -1;
    const int result = body();
    ::CloseHandle(held);
    return result;
}

#else

namespace {

constexpr uid_t nobody = 65534;

// `body` as the unprivileged user "nobody" in a child process when the test runs as
// root, whom file modes do not stop; otherwise as it is.
int run_unprivileged(const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(126);
        ::_exit(body());
    }
    if (child < 0) return -1;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) <= 125) return WEXITSTATUS(status);
    return -1;
}

}  // namespace

int while_unreadable(const std::filesystem::path& file, const std::function<int(const std::function<void()>& read_again)>& body) {
    struct stat file_before {};
    struct stat folder_before {};
    const std::filesystem::path folder = file.parent_path();
    if (::stat(file.c_str(), &file_before) != 0 || ::stat(folder.c_str(), &folder_before) != 0) return -1;
    // Root reads every file: the body runs as "nobody", who must own the file to give
    // it its mode back.
    if (::geteuid() == 0 && ::chown(file.c_str(), nobody, nobody) != 0) return -1;
    if (::chmod(folder.c_str(), 0777) != 0 || ::chmod(file.c_str(), 0) != 0) return -1;
    const auto read_again = [&] { (void)::chmod(file.c_str(), file_before.st_mode & 07777); };
    const int result = run_unprivileged([&] { return body(read_again); });
    // The file gets its mode and owner back where it is now: in its place, or moved aside.
    std::filesystem::path aside = file;
    aside += ".bad";
    for (const std::filesystem::path& place : {file, aside}) {
        struct stat now {};
        if (::stat(place.c_str(), &now) == 0 && now.st_ino == file_before.st_ino && now.st_dev == file_before.st_dev) {
            if (::geteuid() == 0) (void)::chown(place.c_str(), file_before.st_uid, file_before.st_gid);
            (void)::chmod(place.c_str(), file_before.st_mode & 07777);
        }
    }
    (void)::chmod(folder.c_str(), folder_before.st_mode & 07777);
    return result;
}

BriefHold::BriefHold(const std::filesystem::path& file, std::chrono::milliseconds duration) {
    // Nothing on Linux stops a rename of an open file: the hold is only the wait.
    if (!std::filesystem::exists(file)) return;
    held_ = true;
    releaser_ = std::thread([duration] { std::this_thread::sleep_for(duration); });
}

int while_unmovable(const std::filesystem::path& file, const std::function<int()>& body) {
    struct stat file_before {};
    struct stat folder_before {};
    const std::filesystem::path folder = file.parent_path();
    if (::stat(file.c_str(), &file_before) != 0 || ::stat(folder.c_str(), &folder_before) != 0) return -1;
    // Readable and passable for everyone, writable by no one but root.
    if (::chmod(folder.c_str(), ::geteuid() == 0 ? 0755 : 0555) != 0 || ::chmod(file.c_str(), 0644) != 0) return -1;
    const int result = run_unprivileged(body);
    (void)::chmod(file.c_str(), file_before.st_mode & 07777);
    (void)::chmod(folder.c_str(), folder_before.st_mode & 07777);
    return result;
}

#endif

BriefHold::~BriefHold() {
    if (releaser_.joinable()) releaser_.join();
}

}  // namespace test_support
