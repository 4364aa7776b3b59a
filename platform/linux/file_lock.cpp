/*
 * An exclusive, non-blocking advisory lock that lasts as long as a FileLock owns the lock file's
 * open descriptor; closing the descriptor releases it. Moves hand over the descriptor and leave -1
 * behind, so only one object ever closes it.
 */
#include "platform/file_lock.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock FileLock::try_lock(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    int fd = -1;
    do {
        // An existing lock file is reused; O_EXCL is not set.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = {errno, std::system_category()};
        return {};
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // EWOULDBLOCK means another holder: the empty lock comes back with `ec` clear, which is
        // how callers tell "held elsewhere" from a failure.
        if (errno != EWOULDBLOCK) ec = {errno, std::system_category()};
        ::close(fd);
        return {};
    }
    FileLock lock;
    lock.handle_ = fd;
    return lock;
}

}  // namespace platform
