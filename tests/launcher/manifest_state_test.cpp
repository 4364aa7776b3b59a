/*
 * Tests fetch_launcher_manifest_task against a loopback HttpServer, with a LogCapture recording
 * what the task logs. A version_manifest.json that parses becomes a Fetched status with a
 * catalogue. Error pages and bodies that do not parse become Error and are logged. A server that
 * cannot be reached becomes NoConnection and is not logged.
 */
#include "app/manifest_state.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/generate_fixtures.hpp"
#include "support/http_server.hpp"

namespace {

namespace mst = launcher::app::manifest_state;
using mst::ManifestStatusKind;
using test_support::HttpServer;
using test_support::LogCapture;
using test_support::Reply;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ManifestFetch : public ::testing::Test {
protected:
    // Points the task at the fixture server, so each test decides the reply by registering the
    // route with server_.on before calling this.
    mst::ManifestFetchResult fetch() { return mst::fetch_launcher_manifest_task({.data_server_url = server_.base_url()}); }

    HttpServer server_;
    LogCapture log_;
};

TEST_F(ManifestFetch, ReadsTheCatalogue) {
    // The unknown top-level key "other" must not stop the parse, since the test still expects
    // Fetched with one readable entry.
    server_.on("/version_manifest.json",
               Reply::ok(R"({"versions":[{"id":"a","url":"u","sha1":"s","name":"A","extra_metadata_url":null,)"
                         R"("extra_metadata_sha1":null}],"other":1})"));
    const auto result = fetch();
    EXPECT_EQ(result.status.kind, ManifestStatusKind::Fetched);
    ASSERT_TRUE(result.catalogue);
    ASSERT_EQ(result.catalogue->versions.size(), 1u);
    EXPECT_EQ(result.catalogue->versions[0].display_name(), "A");
}

TEST_F(ManifestFetch, AnEmptyCatalogueIsFetched) {
    server_.on("/version_manifest.json", Reply::ok(R"({"versions":[]})"));
    const auto result = fetch();
    EXPECT_EQ(result.status.kind, ManifestStatusKind::Fetched);
    ASSERT_TRUE(result.catalogue);
    EXPECT_THAT(result.catalogue->versions, IsEmpty());
}

TEST_F(ManifestFetch, AnEntryWithAnUnusableNameDoesNotSpoilTheCatalogue) {
    // The entry's id is ".." and its name is null, yet the whole catalogue still reads as Fetched:
    // a bad entry is not a reason to reject the manifest.
    server_.on("/version_manifest.json",
               Reply::ok(R"({"versions":[{"id":"..","url":"u","sha1":"s","name":null,"extra_metadata_url":null,)"
                         R"("extra_metadata_sha1":null}]})"));
    EXPECT_EQ(fetch().status.kind, ManifestStatusKind::Fetched);
}

TEST_F(ManifestFetch, FailuresBecomeStatuses) {
    struct Case {
        Reply reply;
        ManifestStatusKind kind;
        bool logged;
    };
    // Only the 404 and the HTML body are counted as errors and logged once each; status 523 is
    // taken as a lost connection and logs nothing.
    const Case cases[] = {
        // An error page is not read, even when its body would be a catalogue.
        {Reply{.status = 404, .body = R"({"versions":[]})"}, ManifestStatusKind::Error, true},
        {Reply::ok("<html>maintenance</html>"), ManifestStatusKind::Error, true},
        {Reply::status_only(523), ManifestStatusKind::NoConnection, false},
    };
    for (const Case& c : cases) {
        server_.on("/version_manifest.json", c.reply);
        // The capture keeps growing across loop turns within one fixture, so only the difference
        // from this count belongs to the current case.
        const auto before = test_support::count_of(log_.text(), "Error fetching version manifest:\n");
        const auto result = fetch();
        EXPECT_EQ(result.status.kind, c.kind) << c.reply.status;
        EXPECT_FALSE(result.catalogue);
        EXPECT_EQ(test_support::count_of(log_.text(), "Error fetching version manifest:\n") - before,
                  c.logged ? 1u : 0u);
        // The status carries error text exactly when its kind is Error, and none for Fetched or
        // NoConnection.
        EXPECT_EQ(result.status.error.empty(), c.kind != ManifestStatusKind::Error);
    }
}

TEST_F(ManifestFetch, AnUnreachableServerIsNoConnection) {
    const auto result = mst::fetch_launcher_manifest_task(
        {.data_server_url = "http://127.0.0.1:" + std::to_string(test_support::refused_port())});
    EXPECT_EQ(result.status.kind, ManifestStatusKind::NoConnection);
    EXPECT_THAT(log_.text(), Not(HasSubstr("ERROR")));
}

TEST_F(ManifestFetch, ABuildWithoutDataServerShowsTheErrorState) {
    // An empty server address is rejected before any request, so the fixture server records
    // nothing.
    const auto result = mst::fetch_launcher_manifest_task({.data_server_url = ""});
    EXPECT_EQ(result.status.kind, ManifestStatusKind::Error);
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
