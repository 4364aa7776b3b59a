#pragma once
// Opening a web address in the user's default browser.

#include <cstddef>
#include <string_view>
#include <system_error>

namespace platform {

// Hands `url` to the system's opener of web addresses (ShellExecuteW on Windows,
// xdg-open on Linux, started with the address as its one argument, never through a
// shell) and returns without waiting for the browser. Only http and https
// addresses without spaces or control characters are opened: anything else could
// name a program or a file to the opener, and fails with
// std::errc::invalid_argument. Fails with the system's error when the opener cannot
// be started.
std::error_code open_in_browser(std::string_view url);

// Whether open_in_browser would hand `url` on: an http or https address (the
// scheme in any letter case) with no byte at or below the space and no DEL.
constexpr bool is_openable_web_address(std::string_view url) noexcept {
    const auto has_scheme = [url](std::string_view scheme) {
        if (url.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const char c = url[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != scheme[i]) return false;
        }
        return true;
    };
    if (!has_scheme("http://") && !has_scheme("https://")) return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

}  // namespace platform
