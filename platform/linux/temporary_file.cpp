#include "platform/temporary_file.hpp"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/temporary_name.hpp"

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether `fd` is still the file that `path` names: a clean-up may have removed
// the name between its creation and the lock.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat by_fd {};
    struct stat by_name {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}

}  // namespace

TemporaryFile::~TemporaryFile() { discard(); }

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

TemporaryFile TemporaryFile::create_beside(const std::filesystem::path& target, std::error_code& ec) {
    ec.clear();
    const std::string target_name = target.filename().native();
    // A clash of 64 random bits is as good as impossible; the bound only keeps a
    // broken random source from looping forever.
    for (int attempt = 0; attempt < 16; ++attempt) {
        TemporaryFile file;
        file.path_ = target.parent_path() / detail::random_temporary_name(target_name);
        const int fd = open_retrying(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            ec = last_error();
            return {};
        }
        // A clean-up that took the lock first removes the file: start again.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, file.path_)) {
            ::close(fd);
            continue;
        }
        file.handle_ = fd;
        return file;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

bool TemporaryFile::is_open() const noexcept { return handle_ != -1; }

std::error_code TemporaryFile::write(std::string_view bytes) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code TemporaryFile::commit(const std::filesystem::path& target) {
    if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    // Renamed while still held, so no clean-up can take it in between.
    if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
    close();
    path_.clear();
    return {};
}

void TemporaryFile::discard() noexcept {
    if (!is_open()) return;
    ::unlink(path_.c_str());
    close();
    path_.clear();
}

void TemporaryFile::close() noexcept {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    remove_stale_temporaries_in(target.parent_path(), {target.filename()});
}

namespace {

// Removes the files of `folder` whose names `stale` picks and that no writer holds.
template <typename Picks>
void remove_unheld(const std::filesystem::path& folder, const Picks& stale) noexcept {
    const std::filesystem::path dir = folder.empty() ? "." : folder;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!stale(std::string_view(entry->d_name))) continue;
        const std::filesystem::path path = dir / entry->d_name;
        // Without blocking: a FIFO or a device of such a name would hold a plain open
        // until someone opened its other end. Only regular files are taken.
        const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        // A writer holds its file locked; one whose writer died is free.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            still_named(fd, path)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(listing);
}

}  // namespace

void remove_stale_temporaries_in(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& target_names) noexcept {
    if (target_names.empty()) return;
    std::unordered_set<std::string_view> targets;
    for (const auto& name : target_names) targets.insert(name.native());
    remove_unheld(folder, [&](std::string_view name) {
        const auto candidates = detail::temporary_targets(name);
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](std::string_view c) { return !c.empty() && targets.contains(c); });
    });
}

void remove_all_stale_temporaries_in(const std::filesystem::path& folder) noexcept {
    remove_unheld(folder, [](std::string_view name) { return detail::is_random_temporary_name(name); });
}

}  // namespace platform
