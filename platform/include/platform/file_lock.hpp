#pragma once
// An advisory lock across processes on a lock file.

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace platform {

// An exclusive lock on a file (flock on Linux, LockFileEx on Windows), held until
// the object goes. Every process that takes the lock through this class takes
// turns; two objects of one process on one file exclude each other as well.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (creating an empty file when it is missing) and takes the lock
    // when nobody holds it, without waiting. The result is not held() when another
    // holder has it; `ec` holds the system's error when the file cannot be opened.
    static FileLock try_lock(const std::filesystem::path& path, std::error_code& ec);

    bool held() const noexcept { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
};

}  // namespace platform
