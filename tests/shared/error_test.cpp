/*
 * Tests the error types: each typed module error gives a message() and a debug() form, and
 * shared::Error wraps them, stacks context messages and shows the chain through detailed(). An
 * Error also records its origin, and for HTTP errors a status and transport failure kind that
 * survive added context. The last test checks that the TRY macro unwraps a shared::Result value or
 * returns its error from the enclosing function.
 */
#include "shared/error.hpp"

#include <gtest/gtest.h>

#include "shared/errors.hpp"

namespace {

using shared::Error;

TEST(SharedErrors, MessagesAndDebugForms) {
    const shared::HashMissing hash{std::filesystem::path("C:\\data\\a.jar")};
    EXPECT_EQ(hash.message(), "Hash of file C:\\data\\a.jar is missing");
    // debug() quotes the path and escapes each backslash, so every single backslash of the path
    // appears as two in the debug text.
    EXPECT_EQ(hash.debug(), "HashMissing(\"C:\\\\data\\\\a.jar\")");

    EXPECT_EQ(shared::BadLibraryName{"a:b"}.message(), "Bad library name: a:b");
    EXPECT_EQ(shared::BadLibraryName{""}.message(), "Bad library name: ");
    // A double quote inside the name is escaped with a backslash in the debug form.
    EXPECT_EQ(shared::BadLibraryName{"x\"y"}.debug(), "BadLibraryName(\"x\\\"y\")");

    // Errors with no fields give just their type name, without parentheses.
    EXPECT_EQ(shared::ConnectionTimeout{}.debug(), "ConnectionTimeout");
    EXPECT_EQ(shared::InfiniteAuthLoop{}.debug(), "InfiniteAuthLoop");
    EXPECT_EQ(shared::AuthTimeout{}.debug(), "AuthTimeout");
    EXPECT_EQ(shared::AutoUpdateUrlNotSet{}.debug(), "AutoUpdateUrlNotSet");
    EXPECT_EQ(shared::AutoUpdateUrlNotSet{}.message(), "Auto update URL not set");
}

TEST(GeneralError, KeepsTheModuleErrorUnderContext) {
    // context() puts the new message on top: message() shows only it, while as<T>() still finds
    // the wrapped ConnectionTimeout and gives null for other types.
    Error e = Error(shared::ConnectionTimeout{}).context("Failed to download");
    EXPECT_EQ(e.message(), "Failed to download");
    EXPECT_EQ(e.origin(), shared::ErrorOrigin::typed);
    ASSERT_NE(e.as<shared::ConnectionTimeout>(), nullptr);
    EXPECT_EQ(e.as<shared::HashMissing>(), nullptr);
    // With a single cause, detailed() lists it indented and without a number.
    EXPECT_EQ(e.detailed(), "Failed to download\n\nCaused by:\n    Connection timed out");

    // With two levels, causes are numbered from 0, the outer message first and the original error
    // last.
    Error deeper = std::move(e).context("Sync failed");
    EXPECT_EQ(deeper.detailed(),
              "Sync failed\n\nCaused by:\n    0: Failed to download\n    1: Connection timed out");
}

TEST(GeneralError, FormattedMessageEmbedsInnerAsText) {
    const Error inner = Error::io(std::make_error_code(std::errc::no_such_file_or_directory));
    // format() takes the inner error in as text only, so the result has origin message and no
    // chain, and detailed() equals message().
    const Error outer = Error::format("Failed to rename {} to {}: {}", "a", "b", inner);
    EXPECT_EQ(outer.origin(), shared::ErrorOrigin::message);
    // An io error reads as the system text followed by "(os error N)".
    EXPECT_EQ(outer.message(), "Failed to rename a to b: No such file or directory (os error 2)");
    EXPECT_EQ(outer.detailed(), outer.message());
}

TEST(GeneralError, HttpErrorKeepsStatusAndTransport) {
    const Error e = Error::http("HTTP status 404", 404, shared::TransportFailure::none);
    EXPECT_EQ(e.http_status(), 404);
    EXPECT_EQ(e.transport(), shared::TransportFailure::none);
    // The transport kind survives added context; a request with no status reads as false from
    // http_status().
    const Error t = Error::http("refused", std::nullopt, shared::TransportFailure::refused).context("x");
    EXPECT_EQ(t.transport(), shared::TransportFailure::refused);
    EXPECT_FALSE(t.http_status());
}

TEST(GeneralError, TryPropagates) {
    auto inner = [](bool ok) -> shared::Result<int> {
        if (!ok) return shared::fail("bad {}", 1);
        return 7;
    };
    auto outer = [&](bool ok) -> shared::Result<int> {
        // The macro declares v from the value of inner(ok), or returns inner's error from outer at
        // once; with ok false, outer's message is "bad 1".
        ALMAROQ_TRY(int v, inner(ok));
        return v + 1;
    };
    EXPECT_EQ(*outer(true), 8);
    EXPECT_EQ(outer(false).error().message(), "bad 1");
}

}  // namespace
