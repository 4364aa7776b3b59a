/*
 * Reads and removes environment variables and gets the program's arguments as UTF-8 on Windows,
 * converting names and values through utf16::widen and narrow.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "utf16.hpp"

namespace platform {

using utf16::narrow;
using utf16::widen;

std::optional<EnvironmentValue> environment_variable(std::string_view name) {
    const auto wide_name = widen(name);
    if (!wide_name) return std::nullopt;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        // When the value fits, the call returns its length without the terminator. When it does
        // not, it returns the size needed including the terminator. For example, a 300-character
        // value in the 256 buffer returns 301, the buffer grows to 301, and the next call returns
        // 300.
        const DWORD size = ::GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // Clearing the last error first is what lets a 0 from a set but empty variable be told
        // apart from ERROR_ENVVAR_NOT_FOUND.
        if (size == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return EnvironmentValue{std::string()};  // set and empty
        }
        if (size < buffer.size()) return EnvironmentValue{narrow(std::wstring_view(buffer.data(), size))};
        buffer.resize(size);
    }
}

std::error_code remove_environment_variable(std::string_view name) {
    const auto wide_name = widen(name);
    if (!wide_name) return std::make_error_code(std::errc::invalid_argument);
    if (!::SetEnvironmentVariableW(wide_name->c_str(), nullptr) && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    }
    // The C runtime keeps a copy of its own for getenv.
    _wputenv_s(wide_name->c_str(), L"");
    return {};
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> out;
    int count = 0;
    // Parsing the process's own UTF-16 command line keeps characters that the ANSI argv may have
    // lost; argv is used only when parsing fails.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            // An argument that is not valid UTF-16 keeps its place, empty.
            out.push_back(narrow(wide[i]).value_or(std::string()));
        }
        ::LocalFree(wide);
        return out;
    }
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

}  // namespace platform
