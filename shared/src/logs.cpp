#include "shared/logs.hpp"
#include "shared/paths.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "platform/append_file.hpp"
#include "platform/console_text.hpp"

namespace shared::logs {

namespace {

constexpr const char* kFilterVariable = "ALMAROQ_LOG";
constexpr const char* kStyleVariable = "ALMAROQ_LOG_STYLE";

// Filter levels: 0 lets nothing through, otherwise the most verbose Level allowed.
constexpr int kOff = 0;
constexpr int kDefaultLevel = static_cast<int>(Level::info);

spdlog::level::level_enum to_spdlog(Level level) noexcept {
    switch (level) {
        case Level::error: return spdlog::level::err;
        case Level::warn: return spdlog::level::warn;
        case Level::info: return spdlog::level::info;
        case Level::debug: return spdlog::level::debug;
        case Level::trace: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

std::string_view level_name(spdlog::level::level_enum level) noexcept {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        default: return "ERROR";  // err, and critical from a broken invariant
    }
}

// Writes one log line into `out`: the level name, " - ", the message as it is,
// and "\n". The level name is the range a colour sink paints.
void write_log_line(const spdlog::details::log_msg& record, spdlog::memory_buf_t& out) {
    const std::string_view name = level_name(record.level);
    record.color_range_start = out.size();
    out.append(name.data(), name.data() + name.size());
    record.color_range_end = out.size();
    out.append(std::string_view(" - "));
    out.append(record.payload.data(), record.payload.data() + record.payload.size());
    out.push_back('\n');
}

class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& record, spdlog::memory_buf_t& dest) override {
        write_log_line(record, dest);
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// The level filter: a level for every module, and levels for single modules and
// their sub-modules, the most specific first.
class Filter {
public:
    void set_global(int level) { global_ = level; }

    void set_module(std::string module, int level) {
        auto same = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const ModuleRule& rule) { return rule.module == module; });
        if (same != modules_.end()) {
            same->level = level;
            return;
        }
        modules_.push_back({std::move(module), level});
        std::stable_sort(modules_.begin(), modules_.end(), [](const ModuleRule& a, const ModuleRule& b) {
            return a.module.size() > b.module.size();
        });
    }

    int level_for(std::string_view target) const noexcept {
        for (const ModuleRule& rule : modules_) {
            if (covers(rule.module, target)) return rule.level;
        }
        return global_;
    }

    int most_verbose() const noexcept {
        int level = global_;
        for (const ModuleRule& rule : modules_) level = std::max(level, rule.level);
        return level;
    }

private:
    struct ModuleRule {
        std::string module;
        int level;
    };

    // "a::b" covers "a::b" and "a::b::c", not "a::bc".
    static bool covers(std::string_view module, std::string_view target) noexcept {
        if (!target.starts_with(module)) return false;
        return target.size() == module.size() || target.substr(module.size()).starts_with("::");
    }

    int global_ = kDefaultLevel;
    std::vector<ModuleRule> modules_;
};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<int> parse_level(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "off") return kOff;
    if (lower == "error") return static_cast<int>(Level::error);
    if (lower == "warn") return static_cast<int>(Level::warn);
    if (lower == "info") return static_cast<int>(Level::info);
    if (lower == "debug") return static_cast<int>(Level::debug);
    if (lower == "trace") return static_cast<int>(Level::trace);
    return std::nullopt;
}

// Adds the rules of the filter variable; one that cannot be read is reported and
// skipped, and the others still apply.
void add_rules(Filter& filter, std::string_view spec) {
    while (!spec.empty()) {
        const auto comma = spec.find(',');
        const std::string_view item = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
        if (item.empty()) continue;

        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                filter.set_global(*level);
                continue;
            }
        } else {
            const std::string_view module = trim(item.substr(0, equals));
            const std::string_view level_text = trim(item.substr(equals + 1));
            auto level = parse_level(level_text);
            if (!module.empty() && level && level_text.find('=') == std::string_view::npos) {
                filter.set_module(std::string(module), *level);
                continue;
            }
        }
        (void)platform::write_text(
            stderr, fmt::format("{}: ignoring the rule \"{}\": expected a level or module=level\n", kFilterVariable, item));
    }
}

Style style_from_environment() {
    const char* style = std::getenv(kStyleVariable);
    if (style == nullptr) return Style::automatic;
    const std::string_view text(style);
    if (text == "always") return Style::always;
    if (text == "never") return Style::never;
    return Style::automatic;
}

// One installed logger: its filter and its two outputs. Immutable once made, so
// that a replacement never changes a logger another thread is writing through.
struct Logger {
    Filter filter;
    std::shared_ptr<spdlog::sinks::sink> file;  // none when the file could not be opened
    std::shared_ptr<spdlog::sinks::sink> console;
};

// The log file, opened through the platform so that its name may hold any character
// and an open log never keeps its folder from being removed.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AppendFileSink(const std::filesystem::path& path) {
        std::error_code ec;
        // The folder is made when missing; if it cannot be, opening says why.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
        file_ = platform::open_for_append(path, ec);
        if (file_ == nullptr) throw spdlog::spdlog_ex(ec.message());
    }
    ~AppendFileSink() override { std::fclose(file_); }
    AppendFileSink(const AppendFileSink&) = delete;
    AppendFileSink& operator=(const AppendFileSink&) = delete;

private:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) {
            throw spdlog::spdlog_ex("cannot write to the log file");
        }
    }
    void flush_() override {
        if (std::fflush(file_) != 0) throw spdlog::spdlog_ex("cannot flush the log file");
    }

    std::FILE* file_ = nullptr;
};

// The ANSI colour a level's name is painted in.
std::string_view level_colour(spdlog::level::level_enum level) noexcept {
    switch (level) {
        case spdlog::level::trace: return "\x1b[37m";
        case spdlog::level::debug: return "\x1b[36m";
        case spdlog::level::info: return "\x1b[32m";
        case spdlog::level::warn: return "\x1b[33m\x1b[1m";
        case spdlog::level::err: return "\x1b[31m\x1b[1m";
        default: return "\x1b[1m\x1b[41m";  // critical, from a broken invariant
    }
}

// Standard error, on every system: each line goes whole through the platform, which
// writes a console as such (and a file or a pipe as bytes), with the level name in
// ANSI colours where asked for.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Standard error is readied for colour codes wherever they may be written (a Windows
    // console shows them as text until it is), and asked whether it shows them.
    explicit ConsoleSink(Style style)
        : colour_(style != Style::never &&
                  colours_level_names(style, platform::console_shows_colour(stderr) &&
                                                 spdlog::details::os::is_color_terminal())) {}

private:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const std::string_view text(line.data(), line.size());
        if (!colour_ || msg.color_range_end <= msg.color_range_start) {
            (void)platform::write_text(stderr, text);  // standard error failed: nowhere left to tell
            return;
        }
        std::string painted(text.substr(0, msg.color_range_start));
        painted += level_colour(msg.level);
        painted += text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start);
        painted += "\x1b[m";
        painted += text.substr(msg.color_range_end);
        (void)platform::write_text(stderr, painted);
    }
    void flush_() override { std::fflush(stderr); }

    bool colour_;
};

std::shared_ptr<spdlog::sinks::sink> make_console(Style style) {
    auto console = std::make_shared<ConsoleSink>(style);
    console->set_formatter(std::make_unique<LineFormatter>());
    console->set_level(spdlog::level::trace);
    return console;
}

// What records go through before init_logging: standard error, default filter.
const std::shared_ptr<const Logger>& fallback_logger() {
    static const std::shared_ptr<const Logger> fallback = [] {
        auto logger = std::make_shared<Logger>();
        logger->console = make_console(Style::automatic);
        return std::shared_ptr<const Logger>(std::move(logger));
    }();
    return fallback;
}

constinit std::atomic<std::shared_ptr<const Logger>> g_installed;
// The most verbose level any rule of the installed filter allows: the cheap first
// test of every record.
constinit std::atomic<int> g_most_verbose{kDefaultLevel};

std::shared_ptr<const Logger> current_logger() {
    if (auto logger = g_installed.load(std::memory_order_acquire)) return logger;
    return fallback_logger();
}

void report_write_failure(const char* what) noexcept {
    (void)platform::write_text(stderr, fmt::format("Failed to write to the log file: {}\n", what));
}

}  // namespace

void init_logging(const std::filesystem::path& log_file) {
    auto logger = std::make_shared<Logger>();
    if (const char* spec = std::getenv(kFilterVariable)) add_rules(logger->filter, spec);
    logger->console = make_console(style_from_environment());
    try {
        // Appends, and creates the file when it is missing; never truncates.
        auto file = std::make_shared<AppendFileSink>(log_file);
        file->set_formatter(std::make_unique<LineFormatter>());
        file->set_level(spdlog::level::trace);
        logger->file = std::move(file);
    } catch (const std::exception& e) {
        (void)platform::write_text(
            stderr, fmt::format("Failed to open the log file {}: {}\n", paths::utf8_text(log_file), e.what()));
    }

    // A broken invariant reports through spdlog's default logger: send it to the
    // same outputs, flushed at once since the process ends right after.
    std::vector<spdlog::sink_ptr> sinks;
    if (logger->file) sinks.push_back(logger->file);
    sinks.push_back(logger->console);
    auto fatal_logger = std::make_shared<spdlog::logger>(std::string(fatal_logger_name), sinks.begin(), sinks.end());
    fatal_logger->set_level(spdlog::level::trace);
    fatal_logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(std::move(fatal_logger));

    const int most_verbose = logger->filter.most_verbose();
    g_installed.store(std::shared_ptr<const Logger>(std::move(logger)), std::memory_order_release);
    g_most_verbose.store(most_verbose, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) noexcept {
    const int wanted = static_cast<int>(level);
    if (wanted > g_most_verbose.load(std::memory_order_relaxed)) return false;
    return wanted <= current_logger()->filter.level_for(target);
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    const std::shared_ptr<const Logger> logger = current_logger();
    // The target travels with the record as its logger name; the line leaves it out.
    const spdlog::details::log_msg record(spdlog::source_loc{}, target, to_spdlog(level), message);
    if (logger->file) {
        try {
            logger->file->log(record);
            logger->file->flush();
        } catch (const std::exception& e) {
            report_write_failure(e.what());
        } catch (...) {
            report_write_failure("unknown error");
        }
    }
    try {
        logger->console->log(record);
    } catch (...) {
        // Standard error itself failed: there is nowhere left to tell.
    }
}

}  // namespace shared::logs
