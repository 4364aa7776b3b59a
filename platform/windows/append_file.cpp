#include "platform/append_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

std::FILE* open_for_append(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    // Shared for deletion as well, so a folder holding an open log can still be removed.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ec = {static_cast<int>(::GetLastError()), std::system_category()};
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd == -1) {
        ::CloseHandle(handle);
        ec = std::make_error_code(std::errc::too_many_files_open);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "ab");
    if (file == nullptr) {
        ::_close(fd);  // closes the handle too
        ec = std::make_error_code(std::errc::too_many_files_open);
    }
    return file;
}

}  // namespace platform
