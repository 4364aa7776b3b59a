#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    const mode_t mode = owner_only ? 0600 : 0666;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    // Held while it is written, like a download's temporary file, so that a clean-up
    // of temporary files never takes it.
    ::flock(fd, LOCK_EX | LOCK_NB);

    std::error_code ec;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && !ec) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno != EINTR) ec = last_error();
            continue;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!ec && ::fsync(fd) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec && errno != EINTR) ec = last_error();
    if (ec) ::unlink(path.c_str());
    return ec;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // The file system does not take the flag (some network and FUSE ones): a second
    // name for the file, which link(2) never puts over an existing one, and then the
    // old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return {};
        const std::error_code ec = last_error();
        ::unlink(to.c_str());
        return ec;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return last_error();
    // Nor hard links (FAT and its kin): a look before the rename is all that is
    // left; only a writer racing in between could slip a file under the name.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
    if (errno != ENOENT) return last_error();
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errno == EXDEV) return std::make_error_code(std::errc::cross_device_link);
        return last_error();
    }
    return {};
}

std::error_code read_whole_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    std::error_code ec;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            break;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ec;
}

std::optional<std::uint64_t> existing_file_size(const std::filesystem::path& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace platform
