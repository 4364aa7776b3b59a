#include "platform/file_dialog.hpp"

#include <string_view>

#include "platform/process.hpp"

namespace platform {

namespace {

// Linux names need no extension, so the Windows pattern for "every file" would hide
// most executables here (a Java runtime's "java" among them).
std::string linux_pattern(std::string_view pattern) {
    if (pattern == "*.*") return "*";
    return std::string(pattern);
}

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::vector<FileTypeFilter>& filters) {
    const std::optional<std::filesystem::path> zenity = find_executable("zenity");
    if (!zenity) return std::nullopt;

    ProcessOptions options;
    options.program = *zenity;
    options.args = {"--file-selection"};
    for (const FileTypeFilter& filter : filters) {
        // One argument each: the name and the pattern never pass through a shell.
        options.args.push_back("--file-filter=" + filter.name + " | " + linux_pattern(filter.pattern));
    }
    const auto output = run_process(options);
    if (!output || !output->status.success()) return std::nullopt;

    std::string chosen = output->out;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return std::nullopt;
    return std::filesystem::path(chosen);
}

}  // namespace platform
