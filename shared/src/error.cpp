/*
 * Builds error values that carry an origin and a chain of messages, with the outermost context
 * first, plus an optional OS code, HTTP status and transport failure kind. It renders them for
 * people through detailed() and for debugging through debug(), and ends the process on fatal
 * conditions. context() puts each new message in front of the chain, so the message an error was
 * made with ends up last.
 */
#include "shared/error.hpp"

#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/console_text.hpp"
#include "shared/logs.hpp"

namespace shared {

// Each kind is named as its enumerator is spelt; a value outside the listed ones falls through to
// "other".
std::string_view to_string(TransportFailure kind) noexcept {
    switch (kind) {
        case TransportFailure::none: return "none";
        case TransportFailure::resolve: return "resolve";
        case TransportFailure::connect: return "connect";
        case TransportFailure::refused: return "refused";
        case TransportFailure::reset: return "reset";
        case TransportFailure::aborted: return "aborted";
        case TransportFailure::closed_early: return "closed_early";
        case TransportFailure::unreachable: return "unreachable";
        case TransportFailure::timeout: return "timeout";
        case TransportFailure::tls: return "tls";
        case TransportFailure::redirect: return "redirect";
        case TransportFailure::scheme: return "scheme";
        case TransportFailure::cancelled: return "cancelled";
        case TransportFailure::other: return "other";
    }
    return "other";
}

Error::Error(std::string message) : Error(ErrorOrigin::message, std::move(message)) {}

Error::Error(ErrorOrigin origin, std::string message) : origin_(origin), chain_{std::move(message)} {}

// The code is kept beside its text; for example, code value 2 gives its message followed by "(os
// error 2)".
Error Error::io(std::error_code code) {
    Error e(ErrorOrigin::io, fmt::format("{} (os error {})", code.message(), code.value()));
    e.io_code_ = code;
    return e;
}

// errno values are the C library's on every system; on Windows the system's own codes are
// another numbering, so they go through the generic category.
Error Error::io_from_errno(int err) { return io(std::error_code(err, std::generic_category())); }

Error Error::http(std::string message, std::optional<int> status, TransportFailure transport) {
    Error e(ErrorOrigin::http, std::move(message));
    e.status_ = status;
    e.transport_ = transport;
    return e;
}

Error Error::deadline() { return Error(ErrorOrigin::deadline, "deadline has elapsed"); }

// On an rvalue the chain is changed in place and moved out; the const& overload below copies
// first, so its source keeps its chain.
Error Error::context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
}

Error Error::context(std::string message) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(message));
}

// With a chain of "load failed", "read failed", "no such file", this gives "load failed", a blank
// line, "Caused by:", then "0: read failed" and "1: no such file" on indented lines; a chain of
// two prints its one cause without an index.
std::string Error::detailed() const {
    std::string out = chain_.front();
    if (chain_.size() == 2) {
        out += "\n\nCaused by:\n    ";
        out += chain_[1];
    } else if (chain_.size() > 2) {
        out += "\n\nCaused by:";
        for (std::size_t i = 1; i < chain_.size(); ++i) {
            out += fmt::format("\n    {}: {}", i - 1, chain_[i]);
        }
    }
    return out;
}

std::string Error::debug() const {
    // A typed error with no added context shows its own debug text; any other error shows its
    // detailed text quoted.
    if (origin_ == ErrorOrigin::typed && chain_.size() == 1) return debug_;
    return debug_quote(detailed());
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
    const std::string line =
        fmt::format("{} at {}:{}:{}", message, where.file_name(), where.line(), where.column());
    // Once the log is set up, its record reaches standard error as well: the line is
    // written once.
    auto* logger = spdlog::default_logger_raw();
    // Only the logger registered under the fatal name is used; otherwise the line goes straight to
    // standard error with a "fatal: " prefix.
    if (logger != nullptr && logger->name() == logs::fatal_logger_name) {
        logger->critical("{}", line);
    } else {
        (void)platform::write_text(stderr, "fatal: " + line + "\n");
    }
    // std::abort ends the process without unwinding, so no destructors or exit handlers run.
    std::abort();
}

[[noreturn]] void fatal(std::string_view message, std::error_code cause, std::source_location where) {
    // The OS message and code are appended in the same form Error::io uses.
    fatal(fmt::format("{}: {} (os error {})", message, cause.message(), cause.value()), where);
}

}  // namespace shared
