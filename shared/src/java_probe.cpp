#include <system_error>

#include "java_text.hpp"
#include "platform/process.hpp"
#include "shared/java.hpp"

namespace shared::java {

std::optional<std::string> parse_java_version(std::string_view text) {
    // What the pattern "(.*)?" finds when its dot stops only at a line feed: the
    // leftmost line with two quotes, from its first quote to its last (greedy). A
    // search by hand rather than std::regex, whose matcher recurses once per
    // character and could run out of stack on a long line from an outside program.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const std::size_t first = line.find('"');
        if (first != std::string_view::npos) {
            const std::size_t last = line.rfind('"');
            if (last > first) return std::string(line.substr(first + 1, last - first - 1));
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<JavaInstallation> read_java_version(const std::filesystem::path& java, const ProbeOptions& options) {
    std::optional<std::filesystem::path> executable;
    // A bare name is always a command to look for, never a file in whatever the
    // current directory happens to be.
    if (java.has_parent_path()) {
        std::error_code ec;
        const auto status = std::filesystem::status(java, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) executable = java;
    }
    if (!executable) executable = platform::find_executable(java);
    if (!executable) return std::nullopt;

    platform::ProcessOptions process{.program = *executable, .args = {"-version"}};
    process.no_window = true;
    auto output = platform::run_process(process, {.timeout = options.timeout, .stop = options.stop});
    if (!output) return std::nullopt;

    auto version = parse_java_version(detail::decode_utf8_lossy(output->err));
    if (!version) return std::nullopt;
    return JavaInstallation{std::move(*version), std::move(*executable)};
}

bool java_version_matches(std::string_view version, std::string_view wanted) noexcept {
    if (version.starts_with(wanted)) return true;
    return version.starts_with("1.") && version.substr(2).starts_with(wanted);
}

bool is_suitable_java(const std::filesystem::path& java, std::string_view wanted, const ProbeOptions& options) {
    const auto found = read_java_version(java, options);
    return found && java_version_matches(found->version, wanted);
}

bool is_major_version_text(std::string_view wanted) noexcept {
    if (wanted.empty()) return false;
    for (const char c : wanted) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace shared::java
