/*
 * Table test for is_network_error and is_timeout_error, which classify a shared::Error. For errors
 * built by Error::http, the expectations follow the transport failure kind and the status rather
 * than the message, except that timeout text is still matched. For all other errors they follow
 * the detailed text, including messages added by context layers. Each row names its expected pair
 * of results.
 */
#include "shared/net_errors.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/errors.hpp"

namespace {

using shared::Error;
using shared::TransportFailure;

// Builds an HTTP-kind error with no status and a fixed default message, so rows that keep the
// defaults differ only in kind and status.
Error http(TransportFailure kind, std::optional<int> status = std::nullopt,
           std::string message = "request to http://127.0.0.1/x failed") {
    return Error::http(std::move(message), status, kind);
}

// One row of the table. The two expectations are independent: closed_early and the text about a
// connection closed before the message completed count as both network and timeout.
struct Case {
    std::string name;
    Error error;
    bool network;
    bool timeout;
};

// An HTTP timeout is a timeout but not a network error, while ConnectionTimeout is a network error
// but not a timeout. Statuses 404, 500 and 502 are neither, but 523 counts as network. Cancelled
// is neither. The capitalised closed-connection messages match nothing, while "Connection refused"
// embedded in a formatted message does.
TEST(NetErrorsTest, ClassifiesByKindStatusAndText) {
    const std::vector<Case> cases = {
        // HTTP client errors: judged by kind and status, whatever their text says.
        {"refused", http(TransportFailure::refused, std::nullopt, "whatever it says"), true, false},
        {"connect", http(TransportFailure::connect), true, false},
        {"resolve", http(TransportFailure::resolve), true, false},
        {"reset", http(TransportFailure::reset), true, false},
        {"aborted", http(TransportFailure::aborted), true, false},
        {"unreachable", http(TransportFailure::unreachable), true, false},
        {"closed early", http(TransportFailure::closed_early), true, true},
        {"status 523", http(TransportFailure::none, 523), true, false},
        {"status 404", http(TransportFailure::none, 404), false, false},
        {"status 500", http(TransportFailure::none, 500), false, false},
        {"status 502", http(TransportFailure::none, 502), false, false},
        {"timeout outside connecting", http(TransportFailure::timeout), false, true},
        {"tls handshake", http(TransportFailure::tls), true, false},
        {"cancelled", http(TransportFailure::cancelled), false, false},
        {"http text is not searched",
         http(TransportFailure::other, std::nullopt, "Connection refused connection reset"), false, false},
        {"http timeout text is searched",
         http(TransportFailure::other, std::nullopt, "connection closed before message completed"), false,
         true},
        {"http error under context", http(TransportFailure::refused).context("Loading the catalogue"), true,
         false},
        {"http timeout under context", http(TransportFailure::timeout).context("Fetching"), false, true},

        // Everything else: judged by the detailed text.
        {"embedded inner error",
         Error::format("Failed to rename {} to {}: {}", "a.tmp", "a", "Connection refused (os error 111)"),
         true, false},
        {"connection timeout", Error(shared::ConnectionTimeout{}), true, false},
        {"capital letters", Error("Connection Closed by peer"), false, false},
        {"all capitals", Error("CONNECTION CLOSED"), false, false},
        {"closed before completed", Error("connection closed before message completed"), true, true},
        {"cause further down", Error("connection reset by peer").context("Downloading").context("Syncing"),
         true, false},
        {"context on top", Error("inner failure").context("broken pipe while writing"), true, false},
        {"tls close_notify", Error("peer closed connection without sending TLS close_notify"), true, false},
        {"send request", Error("error in SendRequest"), true, false},
        {"connection error", Error("connection error: eof"), true, false},
        {"unreachable text", Error("Network is unreachable"), true, false},
        {"aborted text", Error("connection aborted"), true, false},
        {"io refused", Error::io_from_errno(ECONNREFUSED), true, false},
        {"deadline", Error::deadline(), false, true},
        {"deadline under context", Error::deadline().context("waiting"), false, true},
        {"plain failure", Error("Hash of file x is missing"), false, false},
    };
    // Each row checks both classifiers, and a failure reports the row name and the error's
    // detailed text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shared::is_network_error(c.error), c.network) << c.error.detailed();
        EXPECT_EQ(shared::is_timeout_error(c.error), c.timeout) << c.error.detailed();
    }
}

}  // namespace
