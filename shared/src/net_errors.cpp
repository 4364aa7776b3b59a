/*
 * Classifies an Error as a network failure or as a timeout. An HTTP error is judged by its
 * transport failure kind and otherwise by its status alone. An I/O error is judged first by its
 * portable errc code. Any other error, and any I/O error whose code is not listed, is judged by
 * searching its detailed text for known phrases.
 */
#include "shared/net_errors.hpp"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

namespace shared {

namespace {

// These are matched as case-sensitive substrings of Error::detailed(), and only for errors that
// are not HTTP errors.
constexpr std::array<std::string_view, 10> network_texts = {
    "peer closed connection without sending TLS close_notify",
    "connection closed",
    "connection reset",
    "connection aborted",
    "broken pipe",
    "SendRequest",
    "connection error",
    "Connection refused",
    "Network is unreachable",
    "Connection timed out",
};

}  // namespace

bool is_network_error(const Error& error) {
    if (error.origin() == ErrorOrigin::http) {
        switch (error.transport()) {
            case TransportFailure::resolve:
            case TransportFailure::connect:
            case TransportFailure::refused:
            case TransportFailure::reset:
            case TransportFailure::aborted:
            case TransportFailure::closed_early:
            case TransportFailure::unreachable:
            case TransportFailure::tls:  // the handshake is part of establishing the connection
                return true;
            case TransportFailure::none:
            case TransportFailure::timeout:
            case TransportFailure::redirect:
            case TransportFailure::scheme:
            case TransportFailure::cancelled:
            case TransportFailure::other:
                break;
        }
        // An HTTP error whose transport kind is not listed above counts only through this status,
        // and never reaches the text search below.
        return error.http_status() == 523;
    }
    // A system error is judged by its code first: its text differs between systems.
    if (error.origin() == ErrorOrigin::io) {
        const std::error_code code = error.io_code();
        if (code == std::errc::connection_refused || code == std::errc::connection_reset ||
            code == std::errc::connection_aborted || code == std::errc::broken_pipe ||
            code == std::errc::network_unreachable || code == std::errc::timed_out) {
            return true;
        }
    }
    // Reached by I/O errors whose code is not listed and by every origin other than http.
    const std::string text = error.detailed();
    for (const std::string_view needle : network_texts) {
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool is_timeout_error(const Error& error) {
    // closed_early also counts as a network error in is_network_error, so such an error passes
    // both tests.
    if (error.origin() == ErrorOrigin::http && (error.transport() == TransportFailure::timeout ||
                                                error.transport() == TransportFailure::closed_early)) {
        return true;
    }
    if (error.origin() == ErrorOrigin::deadline) return true;
    // Any origin, HTTP included, can still match this phrase in its text.
    return error.detailed().find("connection closed before message completed") != std::string::npos;
}

}  // namespace shared
