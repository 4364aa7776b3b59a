// What starting a game differs in on Windows.

#include <vector>

#include "platform/game_process.hpp"
#include "platform/long_path.hpp"
#include "win32_text.hpp"

namespace platform {

const ClasspathStyle& classpath_style() noexcept {
    static const ClasspathStyle style{";", true};
    return style;
}

std::expected<std::string, std::error_code> get_long_path(std::string_view path) {
    const auto wide = win32::widen(path);
    if (!wide || wide->find(L'\0') != std::wstring::npos) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // Most long forms fit the first buffer; a longer one is asked for again with the
    // size the system names, a few times at most (the path may change meanwhile).
    std::vector<wchar_t> buffer(1024, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD got = ::GetLongPathNameW(wide->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
        if (got < buffer.size()) {
            auto text = win32::narrow(std::wstring_view(buffer.data(), got), false);
            if (!text) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
            return std::move(*text);
        }
        buffer.assign(got, L'\0');
    }
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
}

}  // namespace platform
