#include "platform/file_io.hpp"

#include <windows.h>

namespace platform {

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    // The user's own folders are not readable by other users on Windows; the file
    // takes their access either way.
    (void)owner_only;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code ec;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            ec = last_error();
            break;
        }
        data += written;
        left -= written;
    }
    if (!ec && !::FlushFileBuffers(file)) ec = last_error();
    if (!::CloseHandle(file) && !ec) ec = last_error();
    if (ec) ::DeleteFileW(path.c_str());
    return ec;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE) return std::make_error_code(std::errc::cross_device_link);
        return {static_cast<int>(error), std::system_category()};
    }
    return {};
}

std::error_code read_whole_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code ec;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ec = last_error();
            break;
        }
        if (got == 0) break;
        out.append(buffer, got);
    }
    ::CloseHandle(file);
    return ec;
}

}  // namespace platform
