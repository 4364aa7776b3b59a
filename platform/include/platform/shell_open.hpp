#pragma once
// Handing a folder or a link to the desktop: the file manager, the browser. Never
// through a shell: the path or the link is passed as one argument.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Shows `folder` in the system's file manager (Explorer on Windows, the desktop's
// handler through xdg-open, found along PATH, on Linux). Blocks until the system
// has taken the request: on Linux until xdg-open ends, or at most a few seconds
// while it keeps running. Fails with the system's error when the handler could not
// be started (std::errc::no_such_file_or_directory without xdg-open), and on Linux
// with std::errc::io_error when xdg-open ends with a failure. Call it off the
// window's thread.
std::error_code open_folder(const std::filesystem::path& folder);

// Opens `url` in the system's browser and returns at once. Only "http://" and
// "https://" links are handed over (the scheme in any letter case); any other text
// fails with std::errc::invalid_argument and opens nothing.
std::error_code open_url(std::string_view url);

// Whether `url` starts with "http://" or "https://", in any letter case.
constexpr bool is_web_link(std::string_view url) noexcept {
    const auto starts_with = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = url[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
        }
        return true;
    };
    return starts_with("http://") || starts_with("https://");
}

}  // namespace platform
