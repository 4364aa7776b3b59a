#include "platform/browser.hpp"

#include <string>

#include "platform/process.hpp"

namespace platform {

std::error_code open_in_browser(std::string_view url) {
    if (!is_openable_web_address(url)) return std::make_error_code(std::errc::invalid_argument);
    const auto opener = find_executable("xdg-open");
    if (!opener) return std::make_error_code(std::errc::no_such_file_or_directory);
    ProcessOptions options;
    options.program = *opener;
    options.args = {std::string(url)};
    options.output = OutputMode::discard;
    // The handle is dropped at once: the opener's exit is collected in the background.
    auto child = ChildProcess::start(options);
    return child ? std::error_code{} : child.error();
}

}  // namespace platform
