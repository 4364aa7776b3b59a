#pragma once
// The launcher's log: one line per record, written to "launcher.log" and to the
// standard error stream.
//
// A line is the level name in capitals ("ERROR", "WARN", "INFO", "DEBUG", "TRACE"),
// " - ", the message exactly as formatted (line breaks included) and one "\n";
// no time stamp and no module path. Lines logged from several threads at once
// never interleave.
//
// Every record names its module path as target, the module's namespace as text:
//
//     shared::logs::warn("shared::adaptive_download", "Retrying {}: {}", url, error);
//
// The level filter lets info and above through for every module. The environment
// variable ALMAROQ_LOG adds comma-separated rules on top:
//   - a level alone ("debug") replaces the default for every module;
//   - "module=level" sets the level of that module and of its sub-modules
//     ("shared::files=trace" also covers "shared::files::hash"); the most specific
//     module wins.
// Levels are off, error, warn, info, debug and trace, in any letter case. A rule
// that cannot be read is reported on standard error and left out. ALMAROQ_LOG_STYLE
// chooses colour on standard error: "auto" (the default: colour where the stream shows
// it, see colours_level_names), "always" or "never". Colour never reaches the file.
//
// A record that the filter refuses is never formatted; when no rule allows its
// level for any module, refusing it costs one atomic load. Logging before
// init_logging writes to standard error alone, with the default filter.
//
// A broken invariant (shared::fatal) is written to the same outputs, as ERROR.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace shared::logs {

enum class Level : std::uint8_t { error = 1, warn, info, debug, trace };

// The styles that ALMAROQ_LOG_STYLE names; any other text is `automatic`.
enum class Style : std::uint8_t { automatic, always, never };

// Whether the lines on standard error get their level names in colour under `style`,
// given whether the stream shows colour codes as colours: a terminal of colours, and on
// Windows a console that took virtual-terminal processing. Anywhere else (a file, a
// pipe, a console that refused) the codes would land as text.
constexpr bool colours_level_names(Style style, bool shows_colour) noexcept {
    return style == Style::always || (style == Style::automatic && shows_colour);
}

// Opens `log_file` for appending (creating it when missing), reads the filter and
// style variables and installs the logger for the whole process. The product calls
// it once, on the main thread, before anything is logged. A later call replaces the
// logger with a fresh one on the new file (tests use this to point the log at a
// temporary file); records being written by other threads at that moment go to
// either logger, whole. When the file cannot be opened, the failure is reported on
// standard error and the logger writes to standard error alone.
void init_logging(const std::filesystem::path& log_file);

// The name of spdlog's default logger once init_logging has installed it; before,
// spdlog's own default logger (standard output) stands there.
inline constexpr std::string_view fatal_logger_name = "shared::fatal";

// Whether a record of `level` for the module `target` passes the filter.
bool enabled(Level level, std::string_view target) noexcept;

// Writes one record that has passed the filter. Never fails: a line that cannot
// be written to the file is reported on standard error.
void write(Level level, std::string_view target, std::string_view message) noexcept;

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::error, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::warn, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::info, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::debug, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace shared::logs
