#include "platform/shell_open.hpp"

#include <chrono>
#include <string>

#include "platform/process.hpp"

namespace platform {

namespace {

// xdg-open hands the argument to the desktop's handler and ends; with a handler
// that keeps it running (its generic fallback runs the program itself) the request
// counts as taken after this long.
constexpr std::chrono::seconds opener_wait{10};

std::expected<ChildProcess, std::error_code> start_opener(std::string argument) {
    const std::optional<std::filesystem::path> opener = find_executable("xdg-open");
    if (!opener) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    ProcessOptions options;
    options.program = *opener;
    options.args = {std::move(argument)};
    options.output = OutputMode::discard;
    return ChildProcess::start(options);
}

}  // namespace

std::error_code open_folder(const std::filesystem::path& folder) {
    // An absolute path: a leading "-" would read as an option of the opener.
    auto child = start_opener(std::filesystem::absolute(folder).string());
    if (!child) return child.error();
    const auto status = child->wait({}, opener_wait);
    if (!status) {
        // Still running: the handler has it. The opener runs on and is reaped in the background.
        return status.error() == std::errc::timed_out ? std::error_code{} : status.error();
    }
    if (!status->success()) return std::make_error_code(std::errc::io_error);
    return {};
}

std::error_code open_url(std::string_view url) {
    if (!is_web_link(url)) return std::make_error_code(std::errc::invalid_argument);
    auto child = start_opener(std::string(url));
    if (!child) return child.error();
    return {};  // the handle goes; the opener runs on and is reaped in the background
}

}  // namespace platform
