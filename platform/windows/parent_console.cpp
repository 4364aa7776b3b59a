#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "platform/parent_console.hpp"

namespace platform {

namespace {

// A handle the parent gave us: a pipe, a file or a console.
bool redirected(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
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
    if (!out && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!in) (void)std::freopen("CONIN$", "r", stdin);
}

}  // namespace platform
