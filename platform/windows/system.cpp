#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Must follow windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "utf16.hpp"

namespace platform {

namespace {

using utf16::narrow;

// A path from UTF-8 text; std::filesystem reads char8_t text as UTF-8 rather than
// in the ANSI code page.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
    // %APPDATA% names the roaming folder as the user's session sees it (and lets a test
    // run keep to a folder of its own); the known folder stands when it is unusable.
    std::wstring variable(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", variable.data(), static_cast<DWORD>(variable.size()));
        if (length < variable.size()) {
            variable.resize(length);
            break;
        }
        variable.assign(length, L'\0');
    }
    if (!variable.empty()) {
        const std::filesystem::path from_environment(variable);
        if (from_environment.is_absolute()) return from_environment;
    }

    PWSTR folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::optional<std::string> text;
    if (SUCCEEDED(hr) && folder != nullptr) text = narrow(folder);
    // The text is the caller's to free, on failure as well.
    ::CoTaskMemFree(folder);
    if (!text || text->empty()) return std::nullopt;
    return utf8_path(*text);
}

std::filesystem::path user_temp_dir(std::error_code& ec) {
    ec.clear();
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            ec = last_error();
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Too small: `length` is the size needed, terminator included.
        buffer.assign(length, L'\0');
    }
    std::filesystem::path dir(buffer);
    std::error_code exists_ec;
    if (!std::filesystem::exists(dir, exists_ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return {};
    }
    return dir;
}

unsigned processor_count() noexcept {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1U;
}

std::uint64_t total_memory_bytes() noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

void release_free_memory() noexcept {}

const GamePlatform& game_platform() {
    // Game documents are judged for 64-bit x86 Windows, whatever the processor.
    static const GamePlatform platform{"windows", "x86_64"};
    return platform;
}

}  // namespace platform
