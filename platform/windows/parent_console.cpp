#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/parent_console.hpp"

namespace platform {

namespace {

// A handle the parent gave us: a pipe, a file or a console.
bool redirected(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Opens `stream` anew on the console's screen, unbuffered. The descriptor then takes a
// handle that may read the screen as well: a console tells its mode, and takes one (its
// virtual-terminal processing, for colours), only through a handle with read access,
// and freopen's "w" asks for writing alone. Without it the stream would still work, but
// as one whose text goes out as bytes, in no colour.
void open_on_screen(std::FILE* stream) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr) return;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        ::CloseHandle(screen);
        return;
    }
    (void)::_dup2(fd, ::_fileno(stream));  // the stream's descriptor takes a copy of the handle
    ::_close(fd);
}

}  // namespace

void attach_parent_console() noexcept {
    const bool in = redirected(STD_INPUT_HANDLE);
    const bool out = redirected(STD_OUTPUT_HANDLE);
    const bool err = redirected(STD_ERROR_HANDLE);
    if (in && out && err) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // no console in the parent
    // The C streams (and the C++ ones, which write through them) are opened anew on
    // the console; a stream that could not be is left as it was.
    if (!out) open_on_screen(stdout);
    if (!err) open_on_screen(stderr);
    if (!in) (void)std::freopen("CONIN$", "r", stdin);
}

}  // namespace platform
