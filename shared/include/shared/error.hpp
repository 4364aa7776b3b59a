#pragma once
// The general error value that carries failures between modules, and the
// conventions for the small error types of single modules.
//
// A module error type is any type with `std::string message() const` (its fixed
// English display text) and `std::string debug() const` (its debug form). It turns
// into an `Error` without loss: the general value keeps the original (reachable
// through `as<E>()`) and uses its message. Above the modules, context messages can
// be stacked on top; the detailed rendering then lists the causes below them.

#include <any>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace shared {

// How a transfer failed below HTTP, so that "no connection" can be told apart
// from every other failure without looking at texts.
enum class TransportFailure : std::uint8_t {
    none,          // not a transport failure (or not an HTTP error at all)
    resolve,       // the host name could not be resolved
    connect,       // the connection could not be established
    refused,       // the peer refused the connection
    reset,         // the connection was reset by the peer
    aborted,       // the connection was aborted
    closed_early,  // the peer closed the connection before the response was complete
    unreachable,   // the network is unreachable
    timeout,       // no byte arrived within the stall limit
    tls,           // the TLS handshake or certificate check failed
    redirect,      // too many redirects, or a redirect to a refused address
    scheme,        // a scheme other than http or https, or https to http
    cancelled,     // the caller's stop token asked to stop
    other,         // any other transport failure
};

std::string_view to_string(TransportFailure kind) noexcept;

// What a general error value was made from.
enum class ErrorOrigin : std::uint8_t {
    message,   // a formatted message; any inner error is embedded as text only
    io,        // an operating-system error (file system, process, socket)
    http,      // the HTTP client: a response status or a transport failure
    deadline,  // a timed wait whose deadline passed
    typed,     // one of the module error types
};

template <typename E>
concept ModuleError = requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
    { e.debug() } -> std::convertible_to<std::string>;
};

class Error {
public:
    // A formatted message.
    explicit Error(std::string message);

    // A module error type, kept inside.
    template <ModuleError E>
        requires(!std::same_as<std::remove_cvref_t<E>, Error>)
    Error(E e)  // NOLINT(google-explicit-constructor): conversion without loss is the point
        : origin_(ErrorOrigin::typed), chain_{std::string(e.message())}, debug_(e.debug()),
          payload_(std::move(e)) {}

    template <typename... Args>
    static Error format(fmt::format_string<Args...> f, Args&&... args) {
        return Error(fmt::format(f, std::forward<Args>(args)...));
    }

    // An operating-system error, rendered as the system words it ("No such file or
    // directory (os error 2)").
    static Error io(std::error_code code);
    static Error io_from_errno(int err);

    // An HTTP client error: made from a response status, from a transport failure, or
    // both missing (a body or decoding failure). `message` is the client's own text.
    static Error http(std::string message, std::optional<int> status, TransportFailure transport);

    // A timed wait whose deadline passed.
    static Error deadline();

    // Puts a context message on top; the carried error stays reachable.
    Error context(std::string message) &&;
    Error context(std::string message) const&;

    // The outermost message (the display form).
    const std::string& message() const noexcept { return chain_.front(); }

    // The outermost message, then under "Caused by:" every underlying message in order.
    std::string detailed() const;

    // The debug form: the module type's own debug form, or the quoted message.
    std::string debug() const;

    // Every message from the outermost to the innermost.
    const std::vector<std::string>& chain() const noexcept { return chain_; }

    ErrorOrigin origin() const noexcept { return origin_; }
    std::optional<int> http_status() const noexcept { return status_; }
    TransportFailure transport() const noexcept { return transport_; }
    std::error_code io_code() const noexcept { return io_code_; }

    // The module error this value was made from, when it is an E.
    template <typename E>
    const E* as() const noexcept {
        return std::any_cast<E>(&payload_);
    }

private:
    Error(ErrorOrigin origin, std::string message);

    ErrorOrigin origin_ = ErrorOrigin::message;
    std::vector<std::string> chain_;  // outermost first, never empty
    std::string debug_;
    std::any payload_;
    std::optional<int> status_;
    TransportFailure transport_ = TransportFailure::none;
    std::error_code io_code_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected<Error>(Error::format(f, std::forward<Args>(args)...));
}

// A broken invariant: the program cannot go on. Logs and prints the message with
// its source location, then ends the process.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());
[[noreturn]] void fatal(std::string_view message, std::error_code cause,
                        std::source_location where = std::source_location::current());

// Quoted and escaped debug notation of a text ("C:\\data\\a.jar" in quotes).
std::string debug_quote(std::string_view text);

}  // namespace shared

template <>
struct fmt::formatter<shared::Error> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const shared::Error& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};

// Propagates the error of an expression of Result type from the enclosing function,
// else assigns its value: ALMAROQ_TRY(auto text, read_text(path));
#define ALMAROQ_CONCAT_INNER(a, b) a##b
#define ALMAROQ_CONCAT(a, b) ALMAROQ_CONCAT_INNER(a, b)
#define ALMAROQ_TRY_IMPL(tmp, lhs, expr)                              \
    auto tmp = (expr);                                                \
    if (!tmp) return std::unexpected<::shared::Error>(std::move(tmp).error()); \
    lhs = std::move(*tmp)
#define ALMAROQ_TRY(lhs, expr) ALMAROQ_TRY_IMPL(ALMAROQ_CONCAT(almaroq_try_, __LINE__), lhs, expr)
// For expressions of Status type.
#define ALMAROQ_TRY_STATUS(expr)                                                   \
    do {                                                                           \
        if (auto almaroq_status = (expr); !almaroq_status)                         \
            return std::unexpected<::shared::Error>(std::move(almaroq_status).error()); \
    } while (0)
