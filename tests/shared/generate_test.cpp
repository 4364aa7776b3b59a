// Instance generation without a loader installer: the vanilla and Fabric
// generators, the creation job that drives them, and the extra-metadata document.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shared/generate/extra.hpp"
#include "shared/generate/fabric.hpp"
#include "shared/generate/new_instance.hpp"
#include "shared/generate/vanilla.hpp"
#include "shared/net_errors.hpp"
#include "shared/paths.hpp"
#include "shared/version/version_metadata.hpp"
#include "support/generate_fixtures.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shared::generate::NewInstanceRequest;
using shared::generate::extra::ExtraFilesSource;
using shared::generate::extra::ExtraMetadataRequest;
using shared::generate::extra::IncludeSpec;
using shared::generate::extra::join_url_path;
using shared::loader_generator::GenerateOptions;
using shared::loader_generator::VersionInfo;
using shared::loader_generator::VersionMetadata;
using shared::loader_generator::fabric::FabricGenerator;
using shared::loader_generator::vanilla::VanillaGenerator;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;
using test_support::sha1_hex;
using test_support::TempDir;
using test_support::write_file;

// The vanilla 1.20.1 document bytes, served by the fixture and expected unchanged on disk.
const std::string vanilla_bytes = test_support::game_document("1.20.1");

// A loader profile as the Fabric service serves it: an unknown key, inheritsFrom.
const std::string fabric_profile = R"({
  "id": "fabric-loader-0.15.11-1.20.1",
  "inheritsFrom": "1.20.1",
  "releaseTime": "2024-05-09T00:00:00+0000",
  "type": "release",
  "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
  "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
  "libraries": [{"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.fabricmc.net/"}]
})";

// The first entry carries loader 0.15.11 among other fields. The second entry holds the higher
// 0.16.0, yet the first one listed is the one taken.
const std::string fabric_list = R"([
  {"separator": ".", "build": 11, "loader": {"separator": ".", "build": 11, "maven": "x", "version": "0.15.11", "stable": true},
   "intermediary": {"version": "1.20.1"}},
  {"loader": {"version": "0.16.0"}}
])";

// Where the Fabric profile for game 1.20.1 and loader 0.15.11 is fetched, below the fabric_meta
// endpoint.
const std::string profile_path = "/v2/versions/loader/1.20.1/0.15.11/profile/json";

// A plain HTTP server holds the vanilla document and the Fabric service is pointed at it; tests
// add the Fabric routes they need.
class Generation : public ::testing::Test {
protected:
    Generation() {
        server.on("/v1/1.20.1.json", Reply::ok(vanilla_bytes));
        options.endpoints.fabric_meta = server.base_url();
    }

    VersionInfo vanilla_entry() const {
        return test_support::catalogue_entry("1.20.1", server.url("/v1/1.20.1.json"), vanilla_bytes);
    }

    // Version documents live under base/versions in a path derived from the id, as the URL form
    // versions/1.20.1/1.20.1.json below shows.
    fs::path document_file(std::string_view id) const {
        return test_support::version_document_path(base / "versions", id);
    }

    HttpServer server;
    TempDir base;
    GenerateOptions options;
};

// ---- Vanilla ---------------------------------------------------------------------

TEST_F(Generation, VanillaStoresThePublishedDocumentAndReusesIt) {
    // A vanilla generation yields only the game's document and no extra libraries.
    const VanillaGenerator generator("My instance", vanilla_entry());
    auto first = generator.generate(base.path(), options);
    ASSERT_TRUE(first) << first.error().detailed();
    ASSERT_EQ(first->versions.size(), 1u);
    EXPECT_EQ(first->versions[0].id, "1.20.1");
    EXPECT_TRUE(first->extra_forge_libs.empty());
    EXPECT_EQ(read_file(document_file("1.20.1")), vanilla_bytes);  // as downloaded, unchanged
    // One download for the first generation.
    EXPECT_EQ(server.count("/v1/1.20.1.json"), 1u);

    // Already present with the expected digest: a local read, the same result.
    auto second = generator.generate(base.path(), options);
    ASSERT_TRUE(second);
    // Equal to the first result, showing that reuse reads the same document back.
    EXPECT_EQ(second->versions, first->versions);
    EXPECT_EQ(server.count("/v1/1.20.1.json"), 1u);

    // Edited by hand: fetched again and replaced.
    write_file(document_file("1.20.1"), R"({"id":"1.20.1","libraries":[],"mainClass":"edited"})");
    auto third = generator.generate(base.path(), options);
    ASSERT_TRUE(third);
    // The changed file no longer matches the entry's SHA-1, so it is fetched a second time and
    // rewritten.
    EXPECT_EQ(server.count("/v1/1.20.1.json"), 2u);
    EXPECT_EQ(read_file(document_file("1.20.1")), vanilla_bytes);
    // The instance name does not become a folder under versions.
    EXPECT_FALSE(fs::exists(base / "versions" / "My instance"));
}

// With an inherited document listed, vanilla generation fetches that first one instead of the
// entry's own URL, which is never requested.
TEST_F(Generation, VanillaFetchesTheFirstInheritedDocument) {
    const std::string parent = test_support::game_document("1.19.4");
    server.on("/v1/1.19.4.json", Reply::ok(parent));
    VersionInfo entry = vanilla_entry();
    entry.inherits_from.push_back({"1.19.4", server.url("/v1/1.19.4.json"), sha1_hex(parent)});
    auto output = VanillaGenerator("x", entry).generate(base.path(), options);
    ASSERT_TRUE(output) << output.error().detailed();
    ASSERT_EQ(output->versions.size(), 1u);
    EXPECT_EQ(output->versions[0].id, "1.19.4");
    EXPECT_EQ(server.count("/v1/1.20.1.json"), 0u);
}

// A refused connection comes back as an error that is_network_error recognises.
TEST_F(Generation, VanillaPassesDownloadFailuresOn) {
    VersionInfo entry = vanilla_entry();
    entry.url = fmt::format("http://127.0.0.1:{}/v1/1.20.1.json", test_support::refused_port());
    auto output = VanillaGenerator("x", entry).generate(base.path(), options);
    ASSERT_FALSE(output);
    EXPECT_TRUE(shared::is_network_error(output.error())) << output.error().detailed();
}

// ---- Fabric ----------------------------------------------------------------------

TEST_F(Generation, FabricTakesTheFirstListedLoaderAndStoresItsProfileCompactly) {
    server.on("/v2/versions/loader/1.20.1", Reply::ok(fabric_list));
    server.on(profile_path, Reply::ok(fabric_profile));
    const test_support::LogCapture log;
    auto output = FabricGenerator("My instance", vanilla_entry(), std::nullopt).generate(base.path(), options);
    ASSERT_TRUE(output) << output.error().detailed();

    ASSERT_EQ(output->versions.size(), 2u);
    EXPECT_EQ(output->versions[0].id, "1.20.1");
    const VersionMetadata& profile = output->versions[1];
    EXPECT_EQ(profile.id, "fabric-loader-0.15.11-1.20.1");
    EXPECT_EQ(profile.inherits_from, "1.20.1");  // not merged
    EXPECT_TRUE(output->extra_forge_libs.empty());
    // The launcher's own compact form: keys it does not know are gone.
    EXPECT_EQ(read_file(document_file(profile.id)), profile.serialize());
    EXPECT_EQ(read_file(document_file(profile.id)).find("releaseTime"), std::string::npos);
    EXPECT_EQ(read_file(document_file("1.20.1")), vanilla_bytes);
    // The log names the chosen version and the instance name.
    EXPECT_NE(log.text().find("Loader version not specified, using latest version: 0.15.11"), std::string::npos);
    EXPECT_NE(log.text().find("Fabric version \"My instance\" generated"), std::string::npos);
}

// A given loader version goes straight to its profile URL, and the list is never requested.
TEST_F(Generation, FabricUsesAGivenLoaderVersionWithoutTheList) {
    server.on(profile_path, Reply::ok(fabric_profile));
    server.on("/v2/versions/loader/1.20.1//profile/json", Reply::ok(fabric_profile));
    ASSERT_TRUE(FabricGenerator("x", vanilla_entry(), "0.15.11").generate(base.path(), options));
    // An empty text is a version too: the loader segment stays empty.
    ASSERT_TRUE(FabricGenerator("x", vanilla_entry(), "").generate(base.path(), options));
    EXPECT_EQ(server.count("/v2/versions/loader/1.20.1"), 0u);
    EXPECT_EQ(server.count(profile_path), 1u);
    // The empty version leaves two slashes in the profile path.
    EXPECT_EQ(server.count("/v2/versions/loader/1.20.1//profile/json"), 1u);
}

// An empty list fails with NoVersionsFound, but only after the vanilla document has been stored.
TEST_F(Generation, FabricWithAnEmptyListFailsAfterTheVanillaDocument) {
    server.on("/v2/versions/loader/1.20.1", Reply::ok("[]"));
    auto output = FabricGenerator("x", vanilla_entry(), std::nullopt).generate(base.path(), options);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message(), "No Fabric versions found for game version 1.20.1");
    EXPECT_EQ(output.error().debug(), "NoVersionsFound(\"1.20.1\")");
    EXPECT_EQ(read_file(document_file("1.20.1")), vanilla_bytes);
}

// List elements must be objects: the 1 at column 2 fails with a type error naming the expected
// struct.
TEST_F(Generation, FabricFailuresOfTheService) {
    server.on("/v2/versions/loader/1.20.1", Reply::ok("[1]"));
    auto bad_list = FabricGenerator("x", vanilla_entry(), std::nullopt).generate(base.path(), options);
    ASSERT_FALSE(bad_list);
    EXPECT_EQ(bad_list.error().message(), "invalid type: integer `1`, expected struct FabricVersionMeta at line 1 column 2");

    // A profile answered with 404 keeps that status on the error.
    server.on("/v2/versions/loader/1.20.1/9.9.9/profile/json", Reply::status_only(404));
    auto unknown = FabricGenerator("x", vanilla_entry(), "9.9.9").generate(base.path(), options);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().http_status(), 404);

    // An unreachable service gives a network error, and only the vanilla entry remains in
    // versions.
    options.endpoints.fabric_meta = fmt::format("http://127.0.0.1:{}", test_support::refused_port());
    auto unreachable = FabricGenerator("x", vanilla_entry(), std::nullopt).generate(base.path(), options);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(shared::is_network_error(unreachable.error()));
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "versions"), fs::directory_iterator()), 1);
}

// Each id must be usable as a file name, so empty, . and .., a slash, a backslash and a colon are
// refused. The literal with four backslashes places two in the JSON text, which decodes them to a
// single one.
TEST_F(Generation, FabricRefusesAProfileIdThatIsNoFileName) {
    for (const std::string id : {"", ".", "..", "a/b", "a\\\\b", "c:d"}) {
        SCOPED_TRACE(id);
        // Braces are doubled for fmt, and the same route is replaced for each id.
        server.on("/v2/versions/loader/1.20.1/1/profile/json",
                  Reply::ok(fmt::format(R"({{"id":"{}","libraries":[],"mainClass":"m"}})", id)));
        auto output = FabricGenerator("x", vanilla_entry(), "1").generate(base.path(), options);
        ASSERT_FALSE(output);
        std::vector<fs::path> stored;
        // Only regular files are collected, so any stored profile would show up next to the
        // vanilla document.
        for (const auto& entry : fs::recursive_directory_iterator(base / "versions")) {
            if (entry.is_regular_file()) stored.push_back(entry.path());
        }
        EXPECT_EQ(stored, std::vector<fs::path>{document_file("1.20.1")});
    }
}

// A game version holding a space must still reach the list and profile routes, and the profile is
// fetched exactly once.
TEST_F(Generation, FabricRequestPathsAreEncoded) {
    const std::string bytes = test_support::game_document("1.20 pre");
    server.on("/v1/pre.json", Reply::ok(bytes));
    server.on("/v2/versions/loader/1.20 pre", Reply::ok(fabric_list));
    server.on("/v2/versions/loader/1.20 pre/0.15.11/profile/json", Reply::ok(fabric_profile));
    const VersionInfo entry = test_support::catalogue_entry("1.20 pre", server.url("/v1/pre.json"), bytes);
    auto output = FabricGenerator("x", entry, std::nullopt).generate(base.path(), options);
    ASSERT_TRUE(output) << output.error().detailed();
    EXPECT_EQ(server.count("/v2/versions/loader/1.20 pre/0.15.11/profile/json"), 1u);
}

// ---- Instance creation -----------------------------------------------------------

class Creation : public Generation {
protected:
    // The catalogue lists 1.21 first, with an unregistered URL and placeholder bytes, so a lookup
    // that took the wrong entry would fail; 1.20.1 comes second.
    NewInstanceRequest request(std::string loader, std::string loader_version = "", std::string name = "My Pack") {
        NewInstanceRequest r;
        r.mojang_versions = {test_support::catalogue_entry("1.21", server.url("/v1/1.21.json"), "other"),
                             vanilla_entry()};
        r.game_version = "1.20.1";
        r.loader = std::move(loader);
        r.loader_version = std::move(loader_version);
        r.instance_name = std::move(name);
        r.base_dir = base.path();
        return r;
    }
};

// The extra-metadata document when nothing is set: every field is present, null or empty, in this
// order, 105 bytes long.
constexpr std::string_view minimal_extra =
    R"({"auth_backend":null,"include":[],"resources_url_base":null,"extra_forge_libs":[],"recommended_xmx":null})";

// Without a base URL the entry's URLs start with empty-url. The extra document keeps the raw name
// on disk and percent-encodes the space in its URL.
TEST_F(Creation, VanillaInstanceEntry) {
    auto info = shared::generate::generate_new_instance(request("Vanilla"), options);
    ASSERT_TRUE(info) << info.error().detailed();
    EXPECT_EQ(info->id, "1.20.1");
    EXPECT_EQ(info->url, "empty-url/versions/1.20.1/1.20.1.json");
    EXPECT_EQ(info->sha1, sha1_hex(vanilla_bytes));
    EXPECT_EQ(info->name, "My Pack");
    EXPECT_TRUE(info->inherits_from.empty());
    const fs::path extra = base / "versions_extra" / "My Pack.json";
    EXPECT_EQ(read_file(extra), minimal_extra);
    EXPECT_EQ(info->extra_metadata_url, "empty-url/versions_extra/My%20Pack.json");
    EXPECT_EQ(info->extra_metadata_sha1, sha1_hex(minimal_extra));
}

// A Fabric instance's entry is the profile, with the vanilla document as its single inherited
// entry, each with its own URL and digest.
TEST_F(Creation, FabricInstanceInheritsFromTheGameVersion) {
    server.on(profile_path, Reply::ok(fabric_profile));
    auto info = shared::generate::generate_new_instance(request("Fabric", "0.15.11"), options);
    ASSERT_TRUE(info) << info.error().detailed();
    EXPECT_EQ(info->id, "fabric-loader-0.15.11-1.20.1");
    EXPECT_EQ(info->url, "empty-url/versions/fabric-loader-0.15.11-1.20.1/fabric-loader-0.15.11-1.20.1.json");
    EXPECT_EQ(info->sha1, sha1_hex(read_file(document_file(info->id))));
    ASSERT_EQ(info->inherits_from.size(), 1u);
    EXPECT_EQ(info->inherits_from[0].id, "1.20.1");
    EXPECT_EQ(info->inherits_from[0].url, "empty-url/versions/1.20.1/1.20.1.json");
    EXPECT_EQ(info->inherits_from[0].sha1, sha1_hex(vanilla_bytes));
}

// Every case fails before any request and before versions_extra is created. The game version is
// looked up before the loader name, loader names must match with their capital letter, and the
// instance name must be a plain folder name.
TEST_F(Creation, FailuresBeforeAnyWork) {
    struct Case {
        std::string game_version;
        std::string loader;
        std::string name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"1.99", "Nonsense", "x", "Vanilla version not found"},  // the lookup comes first
        {"1.20.1", "vanilla", "x", "Unknown loader"},
        {"1.20.1", "forge", "x", "Unknown loader"},
        {"1.20.1", "Vanilla", "../evil", "Not a plain name: \"../evil\""},
        {"1.20.1", "Vanilla", "", "Not a plain name: \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loader + " " + c.name);
        NewInstanceRequest r = request(c.loader, "", c.name);
        r.game_version = c.game_version;
        auto info = shared::generate::generate_new_instance(std::move(r), options);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().message(), c.message);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(base / "versions_extra"));
}

// A folder that cannot be created is an error of the creation, not the end of the launcher.
TEST_F(Creation, AFileWhereAFolderBelongsFailsTheCreation) {
    // A file at versions or at versions_extra blocks that folder. The error carries the message
    // plus the operating system's text as a second chain entry.
    for (const char* blocked : {"versions", "versions_extra"}) {
        SCOPED_TRACE(blocked);
        TempDir data;
        write_file(data / blocked, "a file, not a folder");
        NewInstanceRequest r = request("Vanilla");
        r.base_dir = data.path();
        auto info = shared::generate::generate_new_instance(std::move(r), options);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().message(), "Failed to create directory");
        ASSERT_EQ(info.error().chain().size(), 2u) << info.error().detailed();
        EXPECT_NE(info.error().chain()[1].find("os error"), std::string::npos) << info.error().detailed();
    }
}

// With two entries for 1.20.1, the one listed first is used and the second URL is never fetched.
TEST_F(Creation, TheFirstOfTwoEntriesWithOneIdIsUsed) {
    NewInstanceRequest r = request("Vanilla");
    VersionInfo second = vanilla_entry();
    second.url = server.url("/v1/unused.json");
    r.mojang_versions.push_back(second);
    ASSERT_TRUE(shared::generate::generate_new_instance(std::move(r), options));
    EXPECT_EQ(server.count("/v1/unused.json"), 0u);
}

// The warning appears only when a loader version is given to Vanilla. The capture spans both
// calls, so the final count of one covers both generations.
TEST_F(Creation, VanillaWarnsOnceAboutALoaderVersion) {
    const test_support::LogCapture log;
    ASSERT_TRUE(shared::generate::generate_new_instance(request("Vanilla"), options));
    EXPECT_EQ(test_support::count_of(log.text(), "Ignoring loader version for vanilla version"), 0u);
    auto info = shared::generate::generate_new_instance(request("Vanilla", "0.15.11"), options);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "1.20.1");
    EXPECT_EQ(test_support::count_of(log.text(), "WARN - Ignoring loader version for vanilla version"), 1u);
}

// Needs at least one document, each already written to disk. The last document becomes the entry
// and earlier ones its inherited entries. URLs are joined onto the given base without a doubled
// slash, and without an extra file both extra fields stay empty.
TEST_F(Creation, ManifestEntryNeedsDocumentsAndTheirFiles) {
    auto empty = shared::generate::generate_manifest_entry({}, "x", base.path());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "No child metadata");

    VersionMetadata stray;
    stray.id = "not-written";
    auto missing = shared::generate::generate_manifest_entry({stray}, "x", base.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().origin(), shared::ErrorOrigin::io);

    write_file(document_file("a"), "A");
    write_file(document_file("b"), "B");
    VersionMetadata a;
    a.id = "a";
    VersionMetadata b;
    b.id = "b";
    auto entry = shared::generate::generate_manifest_entry({a, b}, "x", base.path(), "https://host/base/");
    ASSERT_TRUE(entry) << entry.error().detailed();
    EXPECT_EQ(entry->url, "https://host/base/versions/b/b.json");
    EXPECT_EQ(entry->sha1, sha1_hex("B"));
    ASSERT_EQ(entry->inherits_from.size(), 1u);
    EXPECT_EQ(entry->inherits_from[0].id, "a");
    EXPECT_FALSE(entry->extra_metadata_url);  // no extra-metadata file
    EXPECT_FALSE(entry->extra_metadata_sha1);
}

// ---- Extra metadata --------------------------------------------------------------

TEST(JoinUrlPath, Cases) {
    struct Case {
        std::string path;  // UTF-8
        std::string base;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\\b.jar", "x///", "x/a/b.jar"},
        {"a/b.jar", "", "/a/b.jar"},
        {"", "x", "x/"},
        {"instances/Test/config/a b.txt", "files/", "files/instances/Test/config/a%20b.txt"},
        {"a/../b/./c", "x", "x/a/../b/./c"},
        {"q?/h#/p%/ü", "https://h/", "https://h/q%3F/h%23/p%25/%C3%BC"},
        {"keep-._~!$&'()*+,;=:@", "b", "b/keep-._~!$&'()*+,;=:@"},
    };
    for (const Case& c : cases) EXPECT_EQ(join_url_path(shared::paths::utf8_path(c.path), c.base), c.expected) << c.path;
}

// Without a files source nothing is listed: the missing library is never read, and an older,
// longer Test.json is replaced by the minimal document.
TEST(ExtraMetadata, MinimalDocumentReadsNoLibrary) {
    TempDir base;
    write_file(base / "versions_extra" / "Test.json", std::string(300, 'x'));
    ExtraMetadataRequest request;
    request.name = "Test";
    request.extra_forge_libs = {base / "libraries" / "missing" / "1" / "missing-1.jar"};
    auto result = shared::generate::extra::generate_extra_metadata(request, base.path());
    ASSERT_TRUE(result) << result.error().detailed();
    EXPECT_EQ(read_file(base / "versions_extra" / "Test.json"), minimal_extra);
    // The exact length catches any added space or field.
    EXPECT_EQ(minimal_extra.size(), 105u);
    EXPECT_TRUE(result->include_dirs.empty());
}

// Each backend is written with a type tag and its own fields in the auth_backend slot, and
// recommended_xmx is written as given.
TEST(ExtraMetadata, AuthBackendForms) {
    using namespace shared::version::extra_version_metadata;
    struct Case {
        AuthBackend backend;
        std::string json;
    };
    const std::vector<Case> cases = {
        {TelegramAuthBackend{"https://auth.example"}, R"({"type":"telegram","auth_base_url":"https://auth.example"})"},
        {ElyByAuthBackend{"id", "secret"}, R"({"type":"ely.by","client_id":"id","client_secret":"secret"})"},
        {MicrosoftAuthBackend{}, R"({"type":"microsoft"})"},
        {OfflineAuthBackend{}, R"({"type":"offline"})"},
    };
    for (const Case& c : cases) {
        TempDir base;
        ExtraMetadataRequest request;
        request.name = "Test";
        request.auth_backend = c.backend;
        request.recommended_xmx = "4G";
        ASSERT_TRUE(shared::generate::extra::generate_extra_metadata(request, base.path()));
        EXPECT_EQ(read_file(base / "versions_extra" / "Test.json"),
                  fmt::format(R"({{"auth_backend":{},"include":[],"resources_url_base":null,"extra_forge_libs":[],)"
                              R"("recommended_xmx":"4G"}})",
                              c.json));
    }
}

// A source tree with two files under config, one of them in config/sub, and options.txt at the
// top, plus a base whose libraries folder tests fill.
class ExtraFiles : public ::testing::Test {
protected:
    ExtraFiles() {
        write_file(source / "config" / "a b.txt", "a");
        write_file(source / "config" / "sub" / "s.txt", "s");
        write_file(source / "options.txt", "o");
    }

    ExtraMetadataRequest request(std::vector<IncludeSpec> includes) const {
        ExtraMetadataRequest r;
        r.name = "Test";
        r.files_source = ExtraFilesSource{std::move(includes), source.path(), "files/", "https://res.example/"};
        return r;
    }

    // Writes a library file under base/libraries and returns its full path, the form
    // extra_forge_libs takes.
    fs::path lib(std::string_view relative, std::string_view content = "jar") const {
        const fs::path path = base / "libraries" / relative;
        write_file(path, content);
        return path;
    }

    TempDir source;
    TempDir base;
};

// IncludeSpec fields are path, overwrite, delete_extra and recursive, as the JSON order shows. A
// non-recursive config lists only a b.txt, config/sub lists s.txt, a missing path lists nothing,
// and a file lists itself. Object URLs go under files/instances/Test/.
TEST_F(ExtraFiles, FullDocumentByteForByte) {
    ExtraMetadataRequest r = request({{"config/sub", true, false, true}, {"config", false, true, false},
                                      {"missing", true, true, true}, {"options.txt", false, false, false}});
    r.recommended_xmx = "2048M";
    r.auth_backend = shared::version::extra_version_metadata::OfflineAuthBackend{};
    // Names come from the path: group folders joined by dots, then artifact and version folder,
    // then any further parts of the file name, so tool-1.2-3-client-extra.jar gives
    // group.sub:tool:1.2-3:client:extra and tool-1.2-3x.jar gives version 1.2-3x. Only lower-case
    // .jar files with a name before the extension count, four of seven. Without a group folder the
    // group is empty.
    r.extra_forge_libs = {lib("group/sub/tool/1.2-3/tool-1.2-3-client-extra.jar", "one"),
                          lib("group/sub/tool/1.2-3/tool-1.2-3.jar", "two"),
                          lib("group/sub/tool/1.2-3/tool-1.2-3x.jar", "three"),
                          lib("group/sub/tool/1.2-3/tool-1.2-3-big.JAR"), lib("group/sub/tool/1.2-3/notes.txt"),
                          lib("group/sub/tool/1.2-3/.jar"), lib("tool/1.0/tool-1.0.jar", "four")};
    auto result = shared::generate::extra::generate_extra_metadata(r, base.path());
    ASSERT_TRUE(result) << result.error().detailed();

    const std::string lib_base = "files/libraries/group/sub/tool/1.2-3";
    const auto library = [](std::string_view name, std::string_view content, std::string_view url) {
        return fmt::format(R"({{"name":"{}","downloads":{{"artifact":{{"sha1":"{}","url":"{}"}},"classifiers":null}},)"
                           R"("rules":null,"url":null,"sha1":null,"natives":null}})",
                           name, sha1_hex(content), url);
    };
    const auto object = [](std::string_view path, std::string_view content, std::string_view url) {
        return fmt::format(R"({{"path":"{}","sha1":"{}","url":"{}"}})", path, sha1_hex(content), url);
    };
    const std::string expected = fmt::format(
        R"({{"auth_backend":{{"type":"offline"}},"include":[)"
        R"({{"path":"config/sub","overwrite":true,"delete_extra":false,"recursive":true,"objects":[{}]}},)"
        R"({{"path":"config","overwrite":false,"delete_extra":true,"recursive":false,"objects":[{}]}},)"
        R"({{"path":"missing","overwrite":true,"delete_extra":true,"recursive":true,"objects":[]}},)"
        R"({{"path":"options.txt","overwrite":false,"delete_extra":false,"recursive":false,"objects":[{}]}}],)"
        R"("resources_url_base":"https://res.example/","extra_forge_libs":[{},{},{},{}],"recommended_xmx":"2048M"}})",
        object("config/sub/s.txt", "s", "files/instances/Test/config/sub/s.txt"),
        object("config/a b.txt", "a", "files/instances/Test/config/a%20b.txt"),
        object("options.txt", "o", "files/instances/Test/options.txt"),
        library("group.sub:tool:1.2-3:client:extra", "one", lib_base + "/tool-1.2-3-client-extra.jar"),
        library("group.sub:tool:1.2-3", "two", lib_base + "/tool-1.2-3.jar"),
        library("group.sub:tool:1.2-3x", "three", lib_base + "/tool-1.2-3x.jar"),
        library(":tool:1.0", "four", "files/libraries/tool/1.0/tool-1.0.jar"));
    // The written file and the serialized returned metadata match byte for byte.
    EXPECT_EQ(read_file(base / "versions_extra" / "Test.json"), expected);
    EXPECT_EQ(shared::version::extra_version_metadata::serialize_extra_version_metadata(result->metadata), expected);
    // include_dirs maps each include path to its folder under the source, the missing one
    // included, four in all.
    EXPECT_EQ(result->include_dirs.at("config"), source / "config");
    EXPECT_EQ(result->include_dirs.size(), 4u);
}

// Includes are listed independently: a recursive config lists both files, and config/sub then
// lists s.txt again.
TEST_F(ExtraFiles, IncludesInTheOtherOrderListFilesTwice) {
    auto result = shared::generate::extra::generate_extra_metadata(
        request({{"config", true, true, true}, {"config/sub", true, true, true}}), base.path());
    ASSERT_TRUE(result) << result.error().detailed();
    const auto& includes = result->metadata.include;
    ASSERT_EQ(includes.size(), 2u);
    EXPECT_EQ(includes[0].objects.size(), 2u);
    ASSERT_EQ(includes[1].objects.size(), 1u);
    EXPECT_EQ(includes[1].objects[0].path, "config/sub/s.txt");
}

// Each case fails and writes no Test.json.
TEST_F(ExtraFiles, FailuresWriteNothing) {
    struct Case {
        std::vector<fs::path> libs;
        std::vector<IncludeSpec> includes;
        std::string message;
    };
    // A file whose name does not start with the artifact and its version folder is refused with
    // its stem as the message. A file outside base/libraries, or lying straight in it, is refused.
    // An include that climbs out of the source is refused too.
    const std::vector<Case> cases = {
        {{lib("group/sub/tool/1.2-3/tool-1.0.jar")}, {}, "tool-1.0"},
        {{source / "outside.jar"}, {}, "prefix not found"},
        {{lib("tool-1.0.jar")}, {}, "Library file \"tool-1.0.jar\" does not lie in an artifact and a version folder"},
        {{}, {{"../escape", true, true, true}}, ""},
    };
    // Written after the cases are built but before they run, so its hash can be taken.
    write_file(source / "outside.jar", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExtraMetadataRequest r = request(c.includes);
        r.extra_forge_libs = c.libs;
        auto result = shared::generate::extra::generate_extra_metadata(r, base.path());
        ASSERT_FALSE(result);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message(), c.message);
        }
        EXPECT_FALSE(fs::exists(base / "versions_extra" / "Test.json"));
    }

    // A library path that cannot be hashed fails before any check.
    ExtraMetadataRequest r = request({});
    r.extra_forge_libs = {base / "libraries" / "gone.txt"};
    auto missing = shared::generate::extra::generate_extra_metadata(r, base.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().origin(), shared::ErrorOrigin::io);
}

}  // namespace
