#include "platform/shell_open.hpp"

#include <string>

#include "platform/process.hpp"

namespace platform {

namespace {

std::error_code start_opener(std::string argument) {
    ProcessOptions options;
    options.program = "/usr/bin/xdg-open";
    options.args = {std::move(argument)};
    options.output = OutputMode::discard;
    auto child = ChildProcess::start(options);
    if (!child) return child.error();
    return {};  // the handle goes; the opener runs on and is reaped in the background
}

}  // namespace

std::error_code open_folder(const std::filesystem::path& folder) {
    // A leading "-" would read as an option of the opener.
    return start_opener(std::filesystem::absolute(folder).string());
}

std::error_code open_url(std::string_view url) {
    if (!is_web_link(url)) return std::make_error_code(std::errc::invalid_argument);
    return start_opener(std::string(url));
}

}  // namespace platform
