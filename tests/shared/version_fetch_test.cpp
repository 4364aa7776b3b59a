// Version documents, asset indexes, extra metadata and catalogues between a
// loopback server and the disk.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/errors.hpp"
#include "shared/net_errors.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/extra_version_metadata.hpp"
#include "shared/version/version_manifest.hpp"
#include "shared/version/version_metadata.hpp"
#include "support/http_server.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"
#include "support/version_documents.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
namespace am = shared::version::asset_metadata;
namespace em = shared::version::extra_version_metadata;
namespace mf = shared::version::version_manifest;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;
using test_support::sha1_hex;
using test_support::TempDir;
using test_support::write_file;

// Exercises the version-document, asset-index, extra-metadata and catalogue functions against a
// temporary directory and a loopback HTTP server whose per-path request counts show whether a
// download happened. Each test stages a file, registers a reply, calls one fetch, load, read or
// save function, then checks the returned value or error, the bytes left on disk and the request
// count. The digest in each reference decides between reusing a stored file and downloading, so
// tests build it with sha1_hex over the exact text they stage or serve. This helper builds a
// compact version document whose mainClass tells cached, served and stale copies apart.
std::string document(std::string_view id, std::string_view main_class = "Main") {
    return fmt::format(R"({{"id":"{}","libraries":[],"mainClass":"{}","extra":1}})", id, main_class);
}

// A directory that was never created counts as empty, so the check passes whether or not the code
// under test made it; only entries inside it make it fail.
bool directory_is_empty(const fs::path& dir) {
    return !fs::exists(dir) || fs::directory_iterator(dir) == fs::directory_iterator();
}

// Each test gets a fresh directory and server; versions is declared after dir, so its initialiser
// runs once dir exists.
class VersionFetchTest : public ::testing::Test {
protected:
    TempDir dir;
    HttpServer server;
    fs::path versions = dir / "versions";

    // Uses the support helper so the tests and the code under test agree on where a version's
    // document sits inside its id directory.
    fs::path document_path(std::string_view id) const {
        return test_support::version_document_path(versions, id);
    }
    // Every reference points at the same /doc.json route, so only the id and the expected SHA-1
    // hex differ between cases.
    mf::MetadataInfo info(std::string_view id, std::string_view sha1) const {
        return mf::MetadataInfo{.id = std::string(id), .url = server.url("/doc.json"), .sha1 = std::string(sha1)};
    }
};

// The digest matches the stored text, so the disk copy is returned; the server's reply carries a
// different mainClass, and reading "Cached" plus a zero count proves no request was made.
TEST_F(VersionFetchTest, DocumentInPlaceWithItsDigestSendsNoRequest) {
    const std::string text = document("1.20", "Cached");
    write_file(document_path("1.20"), text);
    server.on("/doc.json", Reply::ok(document("1.20", "FromServer")));

    auto metadata = vm::fetch_version_metadata(info("1.20", sha1_hex(text)), versions);
    ASSERT_TRUE(metadata) << metadata.error().message();
    EXPECT_EQ(metadata->main_class, "Cached");
    EXPECT_EQ(server.count("/doc.json"), 0u);
}

// The first call downloads into an empty tree; the second finds a copy whose digest differs and
// downloads again, which is why the counter ends at two.
TEST_F(VersionFetchTest, MissingOrStaleDocumentIsFetchedAndReplaced) {
    const std::string fresh = document("1.20", "Fresh");
    server.on("/doc.json", Reply::ok(fresh));

    auto first = vm::fetch_version_metadata(info("1.20", sha1_hex(fresh)), versions);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->main_class, "Fresh");

    write_file(document_path("1.20"), document("1.20", "Stale"));
    auto second = vm::fetch_version_metadata(info("1.20", sha1_hex(fresh)), versions);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->main_class, "Fresh");
    EXPECT_EQ(read_file(document_path("1.20")), fresh);  // stored as downloaded, extra key included
    EXPECT_EQ(server.count("/doc.json"), 2u);
}

// The reference expects the digest of a "Genuine" document, so the "Tampered" bytes fail the
// check.
TEST_F(VersionFetchTest, WrongBytesFromTheServerAreRefusedAndTheOldCopyStays) {
    const std::string old_copy = document("1.20", "Old");
    write_file(document_path("1.20"), old_copy);
    server.on("/doc.json", Reply::ok(document("1.20", "Tampered")));

    auto metadata = vm::fetch_version_metadata(info("1.20", sha1_hex(document("1.20", "Genuine"))), versions);
    ASSERT_FALSE(metadata);
    EXPECT_NE(metadata.error().message().find("SHA-1 mismatch"), std::string::npos) << metadata.error().message();
    // The rejected download must leave the stored copy byte for byte, and the single directory
    // entry shows no partial file was left beside it.
    EXPECT_EQ(read_file(document_path("1.20")), old_copy);
    EXPECT_EQ(std::distance(fs::directory_iterator(versions / "1.20"), fs::directory_iterator()), 1);
}

// The URL uses the port from refused_port; the failure is expected as ConnectionTimeout, and the
// id directory is created before the request even though nothing is written into it.
TEST_F(VersionFetchTest, UnreachableServerFailsAfterCreatingTheVersionDirectory) {
    mf::MetadataInfo unreachable{.id = "1.20",
                                 .url = fmt::format("http://127.0.0.1:{}/doc.json", test_support::refused_port()),
                                 .sha1 = sha1_hex("x")};
    auto metadata = vm::fetch_version_metadata(unreachable, versions);
    ASSERT_FALSE(metadata);
    EXPECT_NE(metadata.error().as<shared::ConnectionTimeout>(), nullptr) << metadata.error().message();
    EXPECT_TRUE(fs::is_directory(versions / "1.20"));
    EXPECT_FALSE(fs::exists(document_path("1.20")));
}

// The digest matches the stored text, so no download is tried and the parser's error surfaces as
// is: the text is 28 characters long, so column 28 is its closing brace, where mainClass is found
// missing.
TEST_F(VersionFetchTest, UnreadableDocumentGivesTheReadersErrorAndStays) {
    const std::string broken = R"({"id":"1.20","libraries":[]})";
    write_file(document_path("1.20"), broken);
    auto metadata = vm::fetch_version_metadata(info("1.20", sha1_hex(broken)), versions);
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().message(), "missing field `mainClass` at line 1 column 28");
    EXPECT_EQ(read_file(document_path("1.20")), broken);
}

// A missing document gives the file system's no_such_file_or_directory, yet loading still leaves
// the id directory created.
TEST_F(VersionFetchTest, LoadingReportsMissingFilesAndTextThatIsNotUtf8) {
    auto missing = vm::load_version_metadata(versions, "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(fs::is_directory(versions / "absent"));

    // The lone \xe9 byte is not followed by continuation bytes, so the file is not valid UTF-8 and
    // the read fails before any JSON parsing.
    write_file(document_path("latin1"), "{\"id\":\"caf\xe9\",\"libraries\":[],\"mainClass\":\"M\"}");
    auto not_utf8 = vm::load_version_metadata(versions, "latin1");
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().message(), "stream did not contain valid UTF-8");
}

// The ids are empty, dot segments, contain either platform's separator, or a drive-style colon,
// and each of the four functions must refuse them.
TEST_F(VersionFetchTest, IdsThatAreNoPlainNameAreRefusedBeforeAnythingIsCreated) {
    // The root is created up front so directory_is_empty checks that nothing was added inside it,
    // not merely that it is absent.
    fs::create_directories(versions);
    for (const std::string id : {"", ".", "..", "a/b", "a\\b", "c:d"}) {
        SCOPED_TRACE(id);
        auto fetched = vm::fetch_version_metadata(info(id, sha1_hex("x")), versions);
        ASSERT_FALSE(fetched);
        // The error must quote the id with debug_quote, so even the empty id is visible in the
        // message.
        EXPECT_NE(fetched.error().message().find(shared::debug_quote(id)), std::string::npos)
            << fetched.error().message();
        EXPECT_FALSE(vm::load_version_metadata(versions, id));
        EXPECT_FALSE(vm::to_download_entry(info(id, "x"), versions));
        vm::VersionMetadata named;
        named.id = id;
        EXPECT_FALSE(vm::save_version_metadata(named, versions));
    }
    EXPECT_TRUE(directory_is_empty(versions));
    EXPECT_EQ(server.count("/doc.json"), 0u);
}

// Building an entry sends nothing but does create the id directory; the digest is carried through
// as given, so "abc" is accepted.
TEST_F(VersionFetchTest, DownloadEntryNamesTheDocumentPathAndDigest) {
    auto entry = vm::to_download_entry(info("1.20", "abc"), versions);
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(entry->url, server.url("/doc.json"));
    EXPECT_EQ(entry->path, document_path("1.20"));
    EXPECT_EQ(entry->sha1, "abc");
    EXPECT_TRUE(fs::is_directory(versions / "1.20"));
}

// The old text is longer than the new one, so equality with serialize() shows the file was
// replaced whole, with no leftover tail; one directory entry shows no temporary file remains.
TEST_F(VersionFetchTest, SavedDocumentIsTheCompactTextReplacingTheOldOne) {
    write_file(document_path("fabric"), "old content that is longer than the new one will be, by far");
    vm::VersionMetadata metadata;
    metadata.id = "fabric";
    metadata.main_class = "Knot";
    metadata.inherits_from = "1.20";
    ASSERT_TRUE(vm::save_version_metadata(metadata, versions));
    EXPECT_EQ(read_file(document_path("fabric")), metadata.serialize());
    EXPECT_EQ(std::distance(fs::directory_iterator(versions / "fabric"), fs::directory_iterator()), 1);
    auto loaded = vm::load_version_metadata(versions, "fabric");
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Loading back must compare equal, so serialize and load round-trip the id, main class and
    // inherits_from set here.
    EXPECT_EQ(*loaded, metadata);
}

class AssetIndexTest : public ::testing::Test {
protected:
    TempDir dir;
    HttpServer server;
    fs::path assets = dir / "assets";
    // index_text is both the served body and the source of the expected digest, so editing it
    // moves the SHA-1 with it.
    std::string index_text = R"({"objects":{"a/b.ogg":{"hash":"0123456789abcdef0123456789abcdef01234567","size":3}}})";

    am::AssetIndex reference() const {
        return am::AssetIndex{.id = "17", .sha1 = sha1_hex(index_text), .url = server.url("/index.json")};
    }
};

// Two rounds with one request in total show the second call trusted the stored file, which holds
// the served bytes verbatim under indexes/17.json.
TEST_F(AssetIndexTest, IndexIsFetchedOnceThenReadFromDisk) {
    server.on("/index.json", Reply::ok(index_text));
    for (int round = 0; round < 2; ++round) {
        auto index = am::fetch_assets_metadata(reference(), assets);
        ASSERT_TRUE(index) << index.error().message();
        ASSERT_EQ(index->objects.size(), 1u);
        EXPECT_EQ(index->objects.at("a/b.ogg").hash, "0123456789abcdef0123456789abcdef01234567");
    }
    EXPECT_EQ(server.count("/index.json"), 1u);
    EXPECT_EQ(read_file(assets / "indexes" / "17.json"), index_text);

    auto read = am::read_assets_metadata(assets, "17");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->objects.size(), 1u);
}

// An empty object map hashes differently from index_text, so one download replaces it.
TEST_F(AssetIndexTest, StaleIndexIsFetchedAgain) {
    write_file(assets / "indexes" / "17.json", R"({"objects":{}})");
    server.on("/index.json", Reply::ok(index_text));
    auto index = am::fetch_assets_metadata(reference(), assets);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->objects.size(), 1u);
    EXPECT_EQ(server.count("/index.json"), 1u);
}

// The backslash id is refused before even the assets root is created, and reading with ".." fails
// too.
TEST_F(AssetIndexTest, IndexIdThatIsNoPlainNameCreatesNothing) {
    am::AssetIndex bad = reference();
    bad.id = "..\\17";
    auto index = am::fetch_assets_metadata(bad, assets);
    ASSERT_FALSE(index);
    EXPECT_NE(index.error().message().find(shared::debug_quote(bad.id)), std::string::npos);
    EXPECT_FALSE(am::read_assets_metadata(assets, ".."));
    EXPECT_FALSE(fs::exists(assets));
    EXPECT_EQ(server.count("/index.json"), 0u);
}

// Reading a missing index reports the file system's error yet leaves assets/indexes created.
TEST_F(AssetIndexTest, MissingStoredIndexIsTheFileSystemsError) {
    auto index = am::read_assets_metadata(assets, "17");
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().io_code(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(fs::is_directory(assets / "indexes"));
}

// A name with a space is a plain name and is kept as given in the file name "My Pack.json"; the
// single entry shows no temporary file remains after saving.
TEST(ExtraMetadataFiles, WrittenCompactAndReadBack) {
    TempDir dir;
    em::ExtraVersionMetadata metadata;
    metadata.include.push_back(em::Include{.path = "mods", .overwrite = false, .delete_extra = true,
                                           .recursive = false,
                                           .objects = {em::Object{.path = "mods/a.jar", .sha1 = "s", .url = "u"}}});
    metadata.recommended_xmx = "4G";
    ASSERT_TRUE(em::save_extra_version_metadata(metadata, dir.path(), "My Pack"));
    const fs::path file = dir / "versions_extra" / "My Pack.json";
    EXPECT_EQ(read_file(file), em::serialize_extra_version_metadata(metadata));
    auto read = em::read_extra_version_metadata(dir.path(), "My Pack");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, metadata);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "versions_extra"), fs::directory_iterator()), 1);
}

// Save and read both refuse these names, and no versions_extra directory appears for any of them.
TEST(ExtraMetadataFiles, RefusesNamesThatAreNoPlainNameAndReportsMissingFiles) {
    TempDir dir;
    for (const std::string name : {"", "..", "a/b", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(em::save_extra_version_metadata({}, dir.path(), name));
        EXPECT_FALSE(em::read_extra_version_metadata(dir.path(), name));
    }
    EXPECT_FALSE(fs::exists(dir / "versions_extra"));

    auto missing = em::read_extra_version_metadata(dir.path(), "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);

    // Its include paths are the synchronisation's to refuse: the document reads.
    write_file(dir / "versions_extra" / "odd.json", R"({"include":[{"path":"../x"}]})");
    auto read = em::read_extra_version_metadata(dir.path(), "odd");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->include.at(0).path, "../x");
}

// The 404 and 500 bodies would parse as catalogues, yet both fail with the status kept on the
// error and are not classed as network errors; only the unreachable port is.
TEST(VersionManifestFetch, ReadsACatalogueAndRefusesErrorStatusesAndDeadPorts) {
    HttpServer server;
    server.on("/manifest.json",
              Reply::ok(R"({"latest":{},"versions":[{"id":"1.20","type":"release","url":"u","sha1":"s"}]})"));
    server.on("/missing.json", Reply{.status = 404, .body = R"({"versions":[]})"});
    server.on("/broken.json", Reply{.status = 500, .body = R"({"versions":[]})"});

    auto manifest = mf::fetch_version_manifest(server.url("/manifest.json"));
    ASSERT_TRUE(manifest) << manifest.error().message();
    ASSERT_EQ(manifest->versions.size(), 1u);
    EXPECT_EQ(manifest->versions[0].id, "1.20");
    // The entry sets no name beyond its id, and display_name yields that id.
    EXPECT_EQ(manifest->versions[0].display_name(), "1.20");

    for (const auto& [path, status] : {std::pair{"/missing.json", 404}, std::pair{"/broken.json", 500}}) {
        SCOPED_TRACE(path);
        auto failed = mf::fetch_version_manifest(server.url(path));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().http_status(), status);
        EXPECT_FALSE(shared::is_network_error(failed.error())) << failed.error().message();
    }

    auto refused =
        mf::fetch_version_manifest(fmt::format("http://127.0.0.1:{}/manifest.json", test_support::refused_port()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(shared::is_network_error(refused.error())) << refused.error().message();
}

// A catalogue entry with id ".." fails the whole fetch, and the message names that id in double
// quotes.
TEST(VersionManifestFetch, BodyThatIsNoCatalogueFailsAtReading) {
    HttpServer server;
    server.on("/manifest.json", Reply::ok(R"({"versions":[{"id":"..","url":"u","sha1":"s"}]})"));
    auto manifest = mf::fetch_version_manifest(server.url("/manifest.json"));
    ASSERT_FALSE(manifest);
    EXPECT_NE(manifest.error().message().find("\"..\""), std::string::npos) << manifest.error().message();
}

}  // namespace
