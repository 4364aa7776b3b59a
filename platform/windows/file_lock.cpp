/*
 * Holds an exclusive lock on a file's first byte for as long as a FileLock lives, keeping the
 * Windows handle as an integer where -1 means no lock. try_lock opens the file, creating it if
 * absent, and locks without waiting. Moves hand the handle over and leave -1 behind, and release
 * unlocks and closes it.
 */
#include "platform/file_lock.hpp"

#include <utility>

#include <windows.h>

namespace platform {

namespace {

// Nothing is held at -1, the value of a moved-from or failed lock.
void release(std::intptr_t value) {
    if (value == -1) return;
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    OVERLAPPED whole{};
    ::UnlockFileEx(handle, 0, 1, 0, &whole);
    ::CloseHandle(handle);
}

}  // namespace

FileLock::~FileLock() { release(handle_); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock FileLock::try_lock(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ec = {static_cast<int>(::GetLastError()), std::system_category()};
        return {};
    }
    // The first byte stands for the whole file; a lock may lie beyond its end.
    OVERLAPPED first{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
        const DWORD error = ::GetLastError();
        // Another holder's lock gives an empty lock with ec still clear; any other failure is
        // reported in ec.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            ec = {static_cast<int>(error), std::system_category()};
        ::CloseHandle(handle);
        return {};
    }
    FileLock lock;
    lock.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return lock;
}

}  // namespace platform
