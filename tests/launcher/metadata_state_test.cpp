/*
 * Tests fetch_metadata_task, which builds a CompleteVersionMetadata from an instance's own version
 * document, the game document it inherits from, and an optional extra-metadata document, saving
 * the files under a temporary data directory. The fixture serves these three documents on loopback
 * and fills info_ with their addresses and SHA-1 digests. offline() moves every address to a
 * refused port, so a later fetch shows what the task can rebuild from disk alone. The tests check
 * how server success, server failure or no server, together with whether copies exist on disk,
 * lead to a MetadataStatus and to log lines.
 */
#include "app/metadata_state.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/generate_fixtures.hpp"
#include "support/http_server.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ms = launcher::app::metadata_state;
using ms::MetadataStatus;
using shared::version::version_manifest::MetadataInfo;
using shared::version::version_manifest::VersionInfo;
using test_support::HttpServer;
using test_support::LogCapture;
using test_support::Reply;
using test_support::sha1_hex;
using test_support::TempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

// An instance "Pack" whose own document "pack" inherits from the game version "1.0",
// with an extra-metadata document, all served by a loopback server.
class MetadataFetch : public ::testing::Test {
protected:
    // The digests are computed from the same strings the server returns, so a download verifies; a
    // test that replaces a digest forces a mismatch with both the server copy and the disk copy.
    MetadataFetch() {
        server_.on("/v/1.0.json", Reply::ok(root_));
        server_.on("/v/pack.json", Reply::ok(own_));
        server_.on("/extra/Pack.json", Reply::ok(extra_));
        info_.id = "pack";
        info_.url = server_.url("/v/pack.json");
        info_.sha1 = sha1_hex(own_);
        info_.name = "Pack";
        // There is exactly one parent, which is why offline() and the path tests can address it as
        // inherits_from[0].
        info_.inherits_from = {MetadataInfo{"1.0", server_.url("/v/1.0.json"), sha1_hex(root_)}};
        info_.extra_metadata_url = server_.url("/extra/Pack.json");
        info_.extra_metadata_sha1 = sha1_hex(extra_);
    }

    // cached defaults to null; when a handle is passed, the task can hand it back without reading
    // anything, as ACachedEntryIsGivenBackWithoutReadingAnything shows.
    ms::MetadataResult fetch(const VersionInfo& info, ms::MetadataHandle cached = nullptr) {
        return ms::fetch_metadata_task(info, data_.path(), std::move(cached));
    }
    // The same instance served by nobody.
    VersionInfo offline() const {
        VersionInfo info = info_;
        const std::string dead = "http://127.0.0.1:" + std::to_string(test_support::refused_port());
        info.url = dead + "/v/pack.json";
        info.inherits_from[0].url = dead + "/v/1.0.json";
        info.extra_metadata_url = dead + "/extra/Pack.json";
        return info;
    }

    // The chain built from these documents reports "21" as its Java major version, which is the
    // second argument given here.
    const std::string root_ = test_support::game_document("1.0", "21");
    const std::string own_ = R"({"id":"pack","inheritsFrom":"1.0","libraries":[],"mainClass":"Main"})";
    const std::string extra_ =
        R"({"auth_backend":null,"include":[],"resources_url_base":null,"extra_forge_libs":[],"recommended_xmx":"2G"})";
    HttpServer server_;
    TempDir data_;
    VersionInfo info_;
    LogCapture log_;
};

TEST_F(MetadataFetch, DownloadsEachDocumentOnceAndCompletesTheChain) {
    const auto result = fetch(info_);
    ASSERT_EQ(result.status, MetadataStatus::Loaded);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.version_info, info_);
    EXPECT_EQ(result.metadata->instance_name, "Pack");
    ASSERT_EQ(result.metadata->version_chain.size(), 2u);
    EXPECT_EQ(result.metadata->version_chain.back().id, "pack");
    EXPECT_EQ(result.metadata->java_major_version_text(), "21");
    ASSERT_TRUE(result.metadata->extra_metadata);
    EXPECT_EQ(result.metadata->extra_metadata->recommended_xmx, "2G");
    // Each document is fetched exactly once, the parent included, even though it is reached
    // through the instance's document.
    EXPECT_EQ(server_.count("/v/1.0.json"), 1u);
    EXPECT_EQ(server_.count("/v/pack.json"), 1u);
    EXPECT_EQ(server_.count("/extra/Pack.json"), 1u);

    // Everything on disk with the expected digests: nothing is asked again.
    EXPECT_EQ(fetch(offline()).status, MetadataStatus::Loaded);
    // The three requests are those made by the first fetch; the offline fetch took everything from
    // the files it had saved.
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(MetadataFetch, ACachedEntryIsGivenBackWithoutReadingAnything) {
    auto cached = std::make_shared<const ms::CompleteVersionMetadata>();
    // A default-constructed cached entry with unreachable addresses is still returned as Loaded,
    // and it is the very same pointer.
    const auto result = fetch(offline(), cached);
    EXPECT_EQ(result.status, MetadataStatus::Loaded);
    EXPECT_EQ(result.metadata, cached);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MetadataFetch, AnExtraDocumentWithoutDigestIsNotFetched) {
    // Without a digest the extra document is not requested at all, and the metadata ends up with
    // no extra part.
    info_.extra_metadata_sha1.reset();
    const auto result = fetch(info_);
    EXPECT_EQ(result.status, MetadataStatus::Loaded);
    EXPECT_EQ(server_.count("/extra/Pack.json"), 0u);
    EXPECT_FALSE(result.metadata->extra_metadata);
}

TEST_F(MetadataFetch, WithoutConnectionTheCopiesOnDiskAreReadQuietly) {
    ASSERT_EQ(fetch(info_).status, MetadataStatus::Loaded);
    // A changed document on the server that cannot be reached.
    VersionInfo changed = offline();
    // The new digest matches neither the server nor the file on disk. Because the server cannot be
    // reached, the older disk copy is still used, at INFO level.
    changed.sha1 = sha1_hex("another document");
    const auto result = fetch(changed);
    EXPECT_EQ(result.status, MetadataStatus::LocalOffline);
    EXPECT_TRUE(result.metadata);
    EXPECT_THAT(log_.text(), HasSubstr("INFO - Metadata offline mode"));
    EXPECT_THAT(log_.text(), Not(HasSubstr("ERROR")));
}

TEST_F(MetadataFetch, WithoutConnectionAndWithoutCopiesThereIsNoMetadata) {
    // When the server cannot be reached and nothing is on disk, the status stays LocalOffline
    // rather than Failed, and no error is logged.
    const auto result = fetch(offline());
    EXPECT_EQ(result.status, MetadataStatus::LocalOffline);
    EXPECT_FALSE(result.metadata);
    EXPECT_THAT(log_.text(), Not(HasSubstr("ERROR")));
}

TEST_F(MetadataFetch, AServerFailureFallsBackToTheCopiesOnDisk) {
    ASSERT_EQ(fetch(info_).status, MetadataStatus::Loaded);
    // A server that answers 500 counts as a fetch error, unlike one that cannot be reached: the
    // disk copy is used, and exactly one ERROR line says so.
    server_.on("/v/pack.json", Reply::status_only(500));
    info_.sha1 = sha1_hex("another document");
    const auto result = fetch(info_);
    EXPECT_EQ(result.status, MetadataStatus::LocalFetchError);
    EXPECT_TRUE(result.metadata);
    EXPECT_EQ(test_support::count_of(log_.text(), "ERROR - Error getting metadata (reading local instead):\n"), 1u);
}

TEST_F(MetadataFetch, AServerFailureWithoutCopiesFails) {
    // With no copies to fall back on, the log carries both the server error and the local read
    // error.
    server_.on("/v/pack.json", Reply::status_only(500));
    const auto result = fetch(info_);
    EXPECT_EQ(result.status, MetadataStatus::Failed);
    EXPECT_FALSE(result.metadata);
    EXPECT_THAT(log_.text(), HasSubstr("ERROR - Error getting metadata:\n"));
    EXPECT_THAT(log_.text(), HasSubstr("\nlocal metadata error:\n"));
}

TEST_F(MetadataFetch, NamesThatCannotBePathsAreNeverUsed) {
    // Each bad string is tried as the instance name and as the parent id. Every attempt must fail
    // before any request is made, and no file may appear outside the data directory.
    for (const auto& bad : {std::string("../escape"), std::string("a\\b"), std::string("..")}) {
        VersionInfo named = info_;
        named.name = bad;
        VersionInfo parent = info_;
        parent.inherits_from[0].id = bad;
        for (const VersionInfo& info : {named, parent}) {
            const auto result = fetch(info);
            EXPECT_EQ(result.status, MetadataStatus::Failed) << bad;
            EXPECT_FALSE(result.metadata);
        }
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(data_.path() / "escape"));
}

TEST_F(MetadataFetch, AStoppedFetchLogsNothing) {
    // The instance document's reply head is held back for ten seconds, so the task is still
    // waiting when the stop arrives.
    server_.on("/v/pack.json", Reply{.body = own_, .head_delay = std::chrono::milliseconds(10000)});
    std::stop_source stop;
    std::jthread canceller([&] {
        // The loop spins until the server has seen the request for the instance document, so the
        // stop lands while the download is in flight and not before it starts.
        while (server_.count("/v/pack.json") == 0 && server_.wait_for(std::chrono::milliseconds(5))) {
        }
        stop.request_stop();
    });
    const auto result = ms::fetch_metadata_task(info_, data_.path(), nullptr, {}, stop.get_token());
    EXPECT_FALSE(result.metadata);
    // A stop is not a failure: the result has no metadata, and no error line is written.
    EXPECT_THAT(log_.text(), Not(HasSubstr("Error getting metadata")));
}

}  // namespace
