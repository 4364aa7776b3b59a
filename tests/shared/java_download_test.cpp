/*
 * Exercises the Java runtime download end to end against a local HTTPS server that acts as both
 * the package catalogue and the file host. The JavaDownload fixture points the download options at
 * that server, a fresh temporary directory and a recording progress sink. Each test registers
 * catalogue and archive replies with server_.on, calls download, and then checks four things: the
 * returned installation, the files left in data/java and tmp/temp_java_download, the progress
 * record and the server's request counts. Archives are built in memory from Entry lists, so each
 * test controls names, modes, links and contents. JavaDownloadTask repeats the setup with logging
 * sent to a file, to check the status and log line that download_java_runtime makes of each
 * result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/links.hpp"
#include "shared/java.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "support/archive.hpp"
#include "support/fake_program.hpp"
#include "support/http_server.hpp"
#include "support/recording_progress.hpp"
#include "support/temp_dir.hpp"

namespace {

using shared::java::JavaErrorKind;
using shared::java::JavaStatus;
using Entry = test_support::ArchiveEntry;
using test_support::HttpServer;
using test_support::Reply;
using test_support::TempDir;
namespace fs = std::filesystem;

// Path that the catalogue query goes to. Tests register replies here and count its hits to see how
// many archive types were tried.
constexpr const char* catalogue_path = "/metadata/v1/zulu/packages/";

// ---- Archives built by the test -------------------------------------------------

// Padded to whole blocks as a stream writer pads, so that even a small runtime
// takes several pieces of a dripping reply.
std::string padded_archive(std::string_view type, const std::vector<Entry>& entries) {
    return test_support::build_archive(type, entries, {.padded = true});
}

// Version line printed by the fake java program. Its quoted part is what later shows up as
// JavaInstallation::version, so 17.0.9 here yields version 17.0.9 in InstallsATarGzRuntime.
std::string version_text(std::string_view version) {
    return "openjdk version \"" + std::string(version) + "\" 2023-10-17\n";
}

// A runtime's files below the folder `top`.
std::vector<Entry> runtime(const std::string& top, std::string_view version = "17.0.9") {
    // The top folder is listed as a directory entry of its own, ahead of everything below it, and
    // with mode 0755.
    std::vector<Entry> entries = {{.name = top + "/", .mode = 0755, .kind = Entry::Kind::dir}};
    // fake_program_files may yield more than one file; each is placed in bin with execute bits so
    // that the unpacked java can be run.
    for (auto& [name, bytes] : test_support::fake_program_files("java", version_text(version))) {
        entries.push_back({.name = top + "/bin/" + name, .content = std::move(bytes), .mode = 0755});
    }
    entries.push_back({.name = top + "/lib/modules", .content = "modules\n"});
    // A relative link into a sibling folder, so tests can check that links are recreated and
    // resolve inside the runtime; read through it, the link yields "modules\n".
    entries.push_back({.name = top + "/legal/LICENSE", .kind = Entry::Kind::symlink, .link = "../lib/modules"});
    entries.push_back({.name = top + "/release", .content = "JAVA_VERSION=\"" + std::string(version) + "\"\n"});
    return entries;
}

// The runtime's java below `runtime_dir`, as the launcher names it on this system.
fs::path java_in(const fs::path& runtime_dir) { return runtime_dir / "bin" / test_support::program_name("java"); }

// Wine makes no symbolic links (its CreateSymbolicLinkW does nothing and reports
// success), so there the link entry of a runtime leaves nothing to look at.
#ifdef _WIN32
constexpr bool links_are_made = false;
#else
constexpr bool links_are_made = true;
#endif

// Builds the catalogue's JSON array with one package object per URL, in order. json.size() exceeds
// 1 once the first object is in, so commas fall only between items: two URLs a and b give
// [{…a…},{…b…}]. The download takes the first object's download_url, which is why
// InstallsATarGzRuntime lists a second URL that nothing serves.
std::string packages(const std::vector<std::string>& urls) {
    std::string json = "[";
    for (const auto& url : urls) {
        if (json.size() > 1) json += ",";
        json += "{\"package_uuid\":\"x\",\"download_url\":\"" + url + "\",\"name\":\"zulu\"}";
    }
    return json + "]";
}

// Adds the JSON content type to a 200 reply. Tests that need another status set it afterwards, as
// AnObjectReplyEndsTheSearch does with 400.
Reply json_reply(std::string body) {
    Reply r = Reply::ok(std::move(body));
    r.content_type = "application/json";
    return r;
}

using test_support::RecordingProgress;

class JavaDownload : public ::testing::Test {
protected:
    // The server speaks HTTPS with its own certificate, so ca_file must accompany the catalogue
    // URL for the download to accept it. The platform is pinned to linux x64 with tar.gz only, so
    // the tests behave the same on every host; tests wanting zip or Windows overwrite it before
    // downloading. Probing the unpacked java may take up to 30 seconds.
    JavaDownload() : server_(HttpServer::Scheme::https) {
        options_.catalogue_url = server_.base_url();
        options_.ca_file = server_.ca_file();
        options_.temp_root = dir_ / "tmp";
        options_.platform = {"linux", "x64", {"tar.gz"}};
        options_.probe.timeout = std::chrono::seconds(30);
    }

    // Install root passed to download_java. Each runtime lands in a subfolder named by the wanted
    // text, for example data/java/17.
    fs::path java_dir() const { return dir_ / "data" / "java"; }

    // Serves `archive` at /files/<name> and the catalogue replies in order.
    std::string serve_archive(const std::string& name, std::string archive) {
        // The name given here becomes the last path segment of the returned URL, and that segment
        // is what the download checks for the archive type's extension.
        server_.on("/files/" + name, Reply::ok(std::move(archive)));
        return server_.url("/files/" + name);
    }

    // The default wanted version 17 matches the runtime() default of 17.0.9, so the version check
    // passes unless a test picks otherwise.
    shared::Result<shared::java::JavaInstallation> download(std::string_view wanted = "17") {
        return shared::java::download_java(wanted, java_dir(), progress_, options_);
    }

    // Every path below the test directory, links not followed.
    std::set<std::string> everything() const { return test_support::paths_below(dir_.path()); }

    // The Java directory holds nothing but what `expected` names.
    void expect_java_dir(const std::vector<std::string>& expected) const {
        // A missing data/java counts as empty, so failures that happen before any folder is made
        // still compare equal to {}.
        std::vector<std::string> names;
        if (fs::exists(java_dir())) {
            for (const auto& e : fs::directory_iterator(java_dir())) names.push_back(e.path().filename().string());
        }
        // Sorted because directory_iterator yields no set order and the expected lists are written
        // sorted.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
    }

    void expect_no_temp_archive() const {
        // The temp folder may not exist when the download failed early. When it does exist, it
        // must hold no leftover archive.
        if (!fs::exists(dir_ / "tmp" / "temp_java_download")) return;
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp" / "temp_java_download"));
    }

    TempDir dir_;
    HttpServer server_;
    shared::java::DownloadOptions options_;
    // Shared with the download, which records totals, counted bytes, increments, finishes and
    // messages for the assertions.
    std::shared_ptr<RecordingProgress> progress_ = std::make_shared<RecordingProgress>();
};

// ASSERT_NE returns only from this helper, not from the calling test, so a non-Java error skips
// the kind check but the caller continues.
void expect_java_error(const shared::Error& error, JavaErrorKind kind) {
    const auto* java = error.as<shared::java::JavaError>();
    ASSERT_NE(java, nullptr) << error.detailed();
    EXPECT_EQ(java->kind, kind) << java->debug();
}

TEST(JavaPackageQuery, NamesVersionPlatformAndArchiveType) {
    // In both cases the query asks for a GA JRE, latest release, without JavaFX; only the version,
    // os, arch and archive type change.
    EXPECT_EQ(shared::java::java_package_query("17", "zip", {"windows", "x64", {}}),
              "java_version=17&os=windows&arch=x64&archive_type=zip&java_package_type=jre&javafx_bundled=false"
              "&latest=true&release_status=ga");
    EXPECT_EQ(shared::java::java_package_query("8", "tar.gz", {"linux", "aarch64", {}}),
              "java_version=8&os=linux&arch=aarch64&archive_type=tar.gz&java_package_type=jre&javafx_bundled=false"
              "&latest=true&release_status=ga");
}

TEST(JavaPackageQuery, ThePlatformNamesItsOwnPackages) {
    // On Windows both archive types are offered, tar.gz first; on Linux only tar.gz is offered,
    // and the architecture is whatever the host reports.
    const auto& p = platform::java_package_platform();
#ifdef _WIN32
    EXPECT_EQ(p.os, "windows");
    EXPECT_EQ(p.arch, "x64");
    EXPECT_EQ(p.archive_types, (std::vector<std::string>{"tar.gz", "zip"}));
#else
    EXPECT_EQ(p.os, "linux");
    EXPECT_FALSE(p.arch.empty());
    EXPECT_EQ(p.archive_types, std::vector<std::string>{"tar.gz"});
#endif
}

TEST(JavaErrorTest, HasItsMessagesAndNames) {
    // Each kind pairs its user-facing message with a debug name spelled like the enumerator.
    const std::vector<std::pair<JavaErrorKind, std::pair<const char*, const char*>>> cases = {
        {JavaErrorKind::UnsupportedArchitecture, {"Unsupported architecture", "UnsupportedArchitecture"}},
        {JavaErrorKind::UnsupportedOS, {"Unsupported operating system", "UnsupportedOS"}},
        {JavaErrorKind::NoJavaVersionsAvailable, {"No Java versions available", "NoJavaVersionsAvailable"}},
        {JavaErrorKind::InvalidDownloadedJava, {"Invalid downloaded Java", "InvalidDownloadedJava"}},
        {JavaErrorKind::NoVersionsArray, {"No versions array", "NoVersionsArray"}},
        {JavaErrorKind::NoDownloadURL, {"No download URL", "NoDownloadURL"}},
        {JavaErrorKind::NoFileNameInURL, {"No file name in URL", "NoFileNameInURL"}},
        {JavaErrorKind::NoFileExtensionInURL, {"No file extension in URL", "NoFileExtensionInURL"}},
    };
    for (const auto& [kind, texts] : cases) {
        const shared::Error error(shared::java::JavaError{kind});
        EXPECT_EQ(error.message(), texts.first);
        EXPECT_EQ(error.debug(), texts.second);
    }
}

TEST_F(JavaDownload, InstallsATarGzRuntime) {
    // The top folder is named like the archive file's stem, as in every test that succeeds.
    const std::string archive = padded_archive("tar.gz", runtime("zulu17.46.19-ca-jre17.0.9-linux_x64"));
    const auto url = serve_archive("zulu17.46.19-ca-jre17.0.9-linux_x64.tar.gz", archive);
    server_.on(catalogue_path, json_reply(packages({url, server_.url("/files/other.tar.gz")})));

    auto java = download();
    ASSERT_TRUE(java) << java.error().detailed();
    // The runtime is installed under the wanted text 17, not under the archive's top folder name.
    const fs::path executable = java_in(java_dir() / "17");
    EXPECT_EQ(java->path, executable);
    EXPECT_EQ(java->version, "17.0.9");
    // The execute bit set on the archive entries survives unpacking.
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::none);
    if (links_are_made) {
        EXPECT_TRUE(platform::is_link(java_dir() / "17" / "legal" / "LICENSE"));
        EXPECT_EQ(test_support::read_file(java_dir() / "17" / "legal" / "LICENSE"), "modules\n");
    }

    // There is exactly one total, equal to the archive's byte count, and the counted bytes add up
    // to the same. At least one increment and exactly one finish are recorded.
    EXPECT_EQ(progress_->totals, std::vector<std::uint64_t>{archive.size()});
    EXPECT_EQ(progress_->counted, archive.size());
    EXPECT_GE(progress_->increments, 1);
    EXPECT_EQ(progress_->finishes, 1);
    // download_java itself sends no messages; the DownloadingJava message comes from
    // download_java_runtime, as InstallsAndReportsTheRuntime shows.
    EXPECT_TRUE(progress_->messages.empty());

    expect_java_dir({"17"});
    expect_no_temp_archive();
#ifndef _WIN32
    // Windows has no mode bits: there the folder is private as the user's profile is.
    EXPECT_EQ(fs::status(dir_ / "tmp" / "temp_java_download").permissions(), fs::perms::owner_all);
#endif
    // One catalogue request: tar.gz is the only type, and a package for it was found.
    EXPECT_EQ(server_.count(catalogue_path), 1U);
}

TEST_F(JavaDownload, TakesTheZipWhenNoTarGzIsOffered) {
    options_.platform = {"windows", "x64", {"tar.gz", "zip"}};
    // A member whose name is marked as UTF-8, as Windows runtimes come.
    std::vector<Entry> entries = runtime("zulu21-win_x64", "21.0.1");
    entries.push_back({.name = "zulu21-win_x64/conf/γλώσσα.properties", .content = "greek\n"});
    const auto url = serve_archive("zulu21-win_x64.zip", padded_archive("zip", entries));
    // The first catalogue reply (for tar.gz) is an empty array and the second lists the zip, so
    // the download must move on to the next type after an empty list. The count of 2 below
    // confirms that both were asked.
    server_.on(catalogue_path, std::vector<Reply>{json_reply("[]"), json_reply(packages({url}))});

    auto java = download("21");
    ASSERT_TRUE(java) << java.error().detailed();
    EXPECT_EQ(java->path, java_in(java_dir() / "21"));
    EXPECT_EQ(java->version, "21.0.1");
    EXPECT_EQ(test_support::read_file(java_dir() / "21" / "conf" / shared::paths::utf8_path("γλώσσα.properties")),
              "greek\n");
    EXPECT_EQ(server_.count(catalogue_path), 2U);
    if (links_are_made) {
        EXPECT_TRUE(platform::is_link(java_dir() / "21" / "legal" / "LICENSE"));
    }
    expect_java_dir({"21"});
}

// A runtime packed on Linux stores its names as UTF-8 bytes with no mark of their
// character set: a GNU tar, or a ZIP as Info-ZIP's zip makes it. They land as they read.
class UnmarkedNames : public JavaDownload, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnmarkedNames, LandAsUtf8) {
    const std::string type = GetParam();
    options_.platform = {"windows", "x64", {type}};
    std::vector<Entry> entries;
    // Link entries are dropped here, so only plain files and folders carry the unmarked names.
    for (Entry& entry : runtime("zulu17-win_x64")) {
        if (entry.kind != Entry::Kind::symlink) entries.push_back(std::move(entry));
    }
    entries.push_back({.name = "zulu17-win_x64/bin/γλώσσα.dll", .content = "greek"});
    entries.push_back(test_support::dir_entry("zulu17-win_x64/bin/данные/"));
    entries.push_back({.name = "zulu17-win_x64/bin/данные/файл.dll", .content = "cyrillic"});
    const auto url = serve_archive("zulu17-win_x64." + type, test_support::build_unmarked_archive(type, entries));
    server_.on(catalogue_path, json_reply(packages({url})));

    auto java = download();
    ASSERT_TRUE(java) << java.error().detailed();
    const fs::path bin = java_dir() / "17" / "bin";
    std::set<std::string> expected = {"γλώσσα.dll", "данные", "данные/файл.dll"};
    // The fake program's file names sit in bin too. The empty version text is fine because only
    // the names are compared here.
    for (const auto& [name, bytes] : test_support::fake_program_files("java", "")) expected.insert(name);
    // ASSERT rather than EXPECT, so the reads below run only when every name landed as expected.
    ASSERT_EQ(test_support::paths_below(bin), expected);
    EXPECT_EQ(test_support::read_file(bin / shared::paths::utf8_path("γλώσσα.dll")), "greek");
    EXPECT_EQ(test_support::read_file(bin / shared::paths::utf8_path("данные/файл.dll")), "cyrillic");
}

// gtest parameter names may hold only letters, digits and underscores, so tar.gz becomes tar_gz.
INSTANTIATE_TEST_SUITE_P(Archives, UnmarkedNames, ::testing::Values("tar.gz", "zip"),
                         [](const auto& param) { return std::string(param.param) == "zip" ? "zip" : "tar_gz"; });

TEST_F(JavaDownload, NoPackageForAnyArchiveType) {
    options_.platform = {"windows", "x64", {"tar.gz", "zip"}};
    // Whitespace after the array still parses. Each of the two types gets this empty list, so the
    // catalogue is asked twice and nothing else is requested.
    server_.on(catalogue_path, json_reply("[] \n"));
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_error(java.error(), JavaErrorKind::NoJavaVersionsAvailable);
    EXPECT_EQ(server_.count(catalogue_path), 2U);
    EXPECT_EQ(server_.requests().size(), 2U);
    // No archive was fetched, so progress never received a total.
    EXPECT_TRUE(progress_->totals.empty());
}

TEST_F(JavaDownload, AnObjectReplyEndsTheSearch) {
    options_.platform = {"windows", "x64", {"tar.gz", "zip"}};
    Reply error = json_reply("{\"message\":\"bad request\"}");
    // A 400 status with an object body ends the search at the first type instead of moving on to
    // zip, so the count stays 1.
    error.status = 400;
    server_.on(catalogue_path, error);
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_error(java.error(), JavaErrorKind::NoVersionsArray);
    EXPECT_EQ(server_.count(catalogue_path), 1U);
}

// One catalogue body and the outcome it must produce. An unset error means the JSON parse itself
// fails, and the test then expects a non-Java error whose message mentions a line.
struct CatalogueCase {
    const char* name;
    std::string body;
    std::optional<JavaErrorKind> error;  // none: a JSON failure
};

class CatalogueReply : public JavaDownload, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueReply, FailsWithoutDownloading) {
    server_.on(catalogue_path, json_reply(GetParam().body));
    auto java = download();
    ASSERT_FALSE(java);
    if (GetParam().error) {
        expect_java_error(java.error(), *GetParam().error);
    } else {
        EXPECT_EQ(java.error().as<shared::java::JavaError>(), nullptr) << java.error().detailed();
        EXPECT_NE(java.error().message().find("line"), std::string::npos) << java.error().message();
    }
    // Exactly one request, to the catalogue; no archive fetch follows a bad reply.
    EXPECT_EQ(server_.requests().size(), 1U);
    expect_java_dir({});
}

// first_without_url shows that only the first package counts, even when a later one has a URL.
// plain_http_url shows that an http download URL is treated as if it were absent, just like a
// non-text URL or a non-URL.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueReply,
    ::testing::Values(
        CatalogueCase{"not_json", "<html>Service Unavailable</html>", std::nullopt},
        CatalogueCase{"trailing_characters", "[] x", std::nullopt},
        CatalogueCase{"number", "17", JavaErrorKind::NoVersionsArray},
        CatalogueCase{"first_without_url",
                      "[{\"name\":\"a\"},{\"download_url\":\"https://127.0.0.1/b.tar.gz\"}]", JavaErrorKind::NoDownloadURL},
        CatalogueCase{"url_not_text", "[{\"download_url\":17}]", JavaErrorKind::NoDownloadURL},
        CatalogueCase{"first_not_object", "[\"https://127.0.0.1/a.tar.gz\"]", JavaErrorKind::NoDownloadURL},
        CatalogueCase{"plain_http_url", "[{\"download_url\":\"http://127.0.0.1/a.tar.gz\"}]",
                      JavaErrorKind::NoDownloadURL},
        CatalogueCase{"not_an_address", "[{\"download_url\":\"not a url\"}]", JavaErrorKind::NoDownloadURL}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JavaDownload, TheQueryStringOfTheAddressIsIgnored) {
    options_.platform = {"windows", "x64", {"zip"}};
    serve_archive("zulu17-win_x64.zip", padded_archive("zip", runtime("zulu17-win_x64")));
    // The query part ends in .tar.gz while the path ends in .zip. The download succeeds with zip
    // as the only type, so the extension is taken from the path, not from the text after "?".
    server_.on(catalogue_path, json_reply(packages({server_.url("/files/zulu17-win_x64.zip?token=abc.tar.gz")})));
    auto java = download();
    ASSERT_TRUE(java) << java.error().detailed();
    EXPECT_EQ(java->path, java_in(java_dir() / "17"));
}

struct NameCase {
    const char* name;
    std::string served;  // the path the catalogue names
    JavaErrorKind error;
};

class ArchiveName : public JavaDownload, public ::testing::WithParamInterface<NameCase> {};

// Only zip is allowed, and the server serves a valid zip runtime under each odd path, so the
// failure comes from the name alone.
TEST_P(ArchiveName, MustEndWithTheArchiveType) {
    options_.platform = {"windows", "x64", {"zip"}};
    const std::string path = GetParam().served;
    server_.on(path, Reply::ok(padded_archive("zip", runtime("zulu17-win_x64"))));
    server_.on(catalogue_path, json_reply(packages({server_.url(path)})));
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_error(java.error(), GetParam().error);
    // The archive was downloaded and unpacked, and nothing of it is left.
    EXPECT_EQ(server_.count(path), 1U);
    expect_java_dir({});
    expect_no_temp_archive();
}

// A trailing slash leaves no file name with an extension, upper-case .ZIP does not match the
// lower-case type, and .tar.gz is not an allowed type here. All three report NoFileExtensionInURL.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveName,
                         ::testing::Values(NameCase{"trailing_slash", "/files/zulu17-win_x64/",
                                                    JavaErrorKind::NoFileExtensionInURL},
                                           NameCase{"capitals", "/files/zulu17-win_x64.ZIP",
                                                    JavaErrorKind::NoFileExtensionInURL},
                                           NameCase{"other_type", "/files/zulu17-win_x64.tar.gz",
                                                    JavaErrorKind::NoFileExtensionInURL}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(JavaDownload, AnArchiveNamedOnlyByItsTypeIsRefused) {
    // The file name is only the extension, with an empty stem before it. The test requires only
    // that the download fails and installs nothing, whatever the error kind.
    serve_archive(".tar.gz", padded_archive("tar.gz", runtime("x")));
    server_.on(catalogue_path, json_reply(packages({server_.url("/files/.tar.gz")})));
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_dir({});
}

TEST_F(JavaDownload, ATopFolderOfAnotherNameFailsTheRename) {
    // An older 17 that reports 17.0.1 is installed first.
    fs::create_directories(java_dir() / "17" / "bin");
    test_support::fake_program(java_dir() / "17" / "bin", "java", version_text("17.0.1"));
    // The top folder jdk-17 differs from the archive's stem zulu17-linux. The download fails with
    // an I/O error rather than a JavaError.
    const auto url = serve_archive("zulu17-linux.tar.gz", padded_archive("tar.gz", runtime("jdk-17")));
    server_.on(catalogue_path, json_reply(packages({url})));
    auto java = download();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error().origin(), shared::ErrorOrigin::io) << java.error().detailed();
    // The old runtime went once the new archive was there.
    expect_java_dir({});
    expect_no_temp_archive();
}

TEST_F(JavaDownload, ARuntimeOfAnotherVersionIsInvalidAndStays) {
    // The archive unpacks into 17, but its java reports 11.0.21. The version mismatch gives
    // InvalidDownloadedJava, yet the unpacked files are left in place.
    const auto url = serve_archive("zulu11.tar.gz", padded_archive("tar.gz", runtime("zulu11", "11.0.21")));
    server_.on(catalogue_path, json_reply(packages({url})));
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_error(java.error(), JavaErrorKind::InvalidDownloadedJava);
    EXPECT_TRUE(fs::is_regular_file(java_in(java_dir() / "17")));
}

TEST_F(JavaDownload, ARuntimeWithoutJavaIsInvalid) {
    // The runtime holds only a release file and no bin/java to probe.
    const auto url = serve_archive("zulu17.tar.gz", padded_archive("tar.gz", {{.name = "zulu17/release", .content = "x"}}));
    server_.on(catalogue_path, json_reply(packages({url})));
    auto java = download();
    ASSERT_FALSE(java);
    expect_java_error(java.error(), JavaErrorKind::InvalidDownloadedJava);
}

TEST_F(JavaDownload, ABodyWithoutLengthCountsEveryChunk) {
    const std::string archive = padded_archive("tar.gz", runtime("zulu17"));
    // Chunked with no Content-Length: the reported total is 0, while the counted bytes still add
    // up to the archive size. Dripping 512 bytes at a time forces more than one increment.
    Reply chunked = Reply::ok(archive);
    chunked.chunked = true;
    chunked.drip_bytes = 512;
    server_.on("/files/zulu17.tar.gz", chunked);
    server_.on(catalogue_path, json_reply(packages({server_.url("/files/zulu17.tar.gz")})));
    auto java = download();
    ASSERT_TRUE(java) << java.error().detailed();
    EXPECT_EQ(progress_->totals, std::vector<std::uint64_t>{0});
    EXPECT_EQ(progress_->counted, archive.size());
    EXPECT_GT(progress_->increments, 1);
    EXPECT_EQ(progress_->finishes, 1);
}

TEST_F(JavaDownload, AFailureBeforeTheBodyKeepsTheOldRuntime) {
    test_support::write_file(java_dir() / "17" / "marker", "old");
    // The reply {} fails at the catalogue, before anything is fetched, so the existing 17 and its
    // marker stay untouched.
    server_.on(catalogue_path, json_reply("{}"));
    EXPECT_FALSE(download());
    EXPECT_EQ(test_support::read_file(java_dir() / "17" / "marker"), "old");
}

TEST_F(JavaDownload, AnErrorPageIsSavedAndFailsToUnpack) {
    test_support::write_file(java_dir() / "17" / "marker", "old");
    // The 404 page is fetched as the archive and fails to unpack, with an error that is not a
    // JavaError. Unlike a catalogue failure, this one comes after the old 17 was removed, so
    // data/java ends empty.
    Reply missing = Reply::ok("Not Found");
    missing.status = 404;
    server_.on("/files/zulu17.tar.gz", missing);
    server_.on(catalogue_path, json_reply(packages({server_.url("/files/zulu17.tar.gz")})));
    auto java = download();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error().as<shared::java::JavaError>(), nullptr);
    expect_java_dir({});
    expect_no_temp_archive();
}

class TruncatedArchive : public JavaDownload, public ::testing::WithParamInterface<std::string> {};

TEST_P(TruncatedArchive, LeavesNoRuntime) {
    const std::string type = GetParam();
    options_.platform = {"linux", "x64", {type}};
    std::vector<Entry> entries = runtime("zulu17");
    // 2 << 20 is 2,097,152 bytes. Each byte comes from bits of i times a constant, so the content
    // changes along the entry, making this entry fill most of the archive.
    std::string big(2 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761U) >> 13);
    entries.push_back({.name = "zulu17/lib/big", .content = big});
    const std::string archive = padded_archive(type, entries);
    // Cut off in the middle of the big entry.
    const auto url = serve_archive("zulu17." + type, archive.substr(0, archive.size() / 2));
    server_.on(catalogue_path, json_reply(packages({url})));
    auto java = download();
    ASSERT_FALSE(java);
    // A cut archive is an unpacking error, not a JavaError, and nothing of it may remain installed
    // or in the temp folder.
    EXPECT_EQ(java.error().as<shared::java::JavaError>(), nullptr) << java.error().detailed();
    expect_java_dir({});
    expect_no_temp_archive();
}

INSTANTIATE_TEST_SUITE_P(Types, TruncatedArchive, ::testing::Values("tar.gz", "zip"),
                         [](const auto& param) { return param.param == "zip" ? "zip" : "tar_gz"; });

// A stored entry whose bytes no longer match its CRC: libarchive only warns about it.
TEST_F(JavaDownload, AZipEntryWithAWrongChecksumLeavesNoRuntime) {
    options_.platform = {"linux", "x64", {"zip"}};
    std::vector<Entry> entries = runtime("zulu17");
    entries.push_back({.name = "zulu17/lib/data", .content = "payload of the runtime"});
    // Stored, not compressed, so the text "payload" appears as-is in the archive. Changing its
    // first byte to 'P' keeps the entry readable but breaks its checksum, and the download must
    // still fail.
    std::string archive = test_support::build_archive("zip", entries, {.store = true});
    const std::size_t at = archive.find("payload");
    ASSERT_NE(at, std::string::npos);
    archive[at] = 'P';
    server_.on(catalogue_path, json_reply(packages({serve_archive("zulu17.zip", archive)})));
    auto java = download();
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error().as<shared::java::JavaError>(), nullptr) << java.error().detailed();
    expect_java_dir({});
}

// Extra entries are appended after a valid runtime, so every refusal comes from those entries
// alone.
struct EscapeCase {
    const char* name;
    std::string type;
    std::vector<Entry> extra;
};

class EscapingArchive : public JavaDownload, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapingArchive, IsRefusedAndWritesNothingOutside) {
    options_.platform = {"linux", "x64", {GetParam().type}};
    std::vector<Entry> entries = runtime("zulu17");
    entries.insert(entries.end(), GetParam().extra.begin(), GetParam().extra.end());
    const std::string file = "zulu17." + GetParam().type;
    const auto url = serve_archive(file, padded_archive(GetParam().type, entries));
    server_.on(catalogue_path, json_reply(packages({url})));
    // Snapshot taken before the download, so paths that already existed can be told apart from new
    // ones.
    const auto before = everything();

    auto java = download();
    ASSERT_FALSE(java);
    // The refusal comes from the unpacking step, with a message beginning "Archive entry ".
    EXPECT_TRUE(java.error().message().starts_with("Archive entry ")) << java.error().detailed();
    expect_java_dir({});
    expect_no_temp_archive();
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "almaroq-escape-test"));
    // Nothing new anywhere in the test directory but the (empty) folders the
    // download makes for itself.
    auto after = everything();
    // Removes the paths that existed before, plus the download's own folders, so anything else
    // left is a file written where it should not be.
    std::erase_if(after, [&](const std::string& p) {
        return before.contains(p) || p == "data" || p == "data/java" || p == "tmp" ||
               p == "tmp/temp_java_download";
    });
    EXPECT_EQ(after, std::set<std::string>{});
}

// An absolute path in the system temp folder, outside the test directory. The test checks
// afterwards that nothing was written there.
const std::string outside_abs = (fs::temp_directory_path() / "almaroq-escape-test").string();

// The cases cover ../ names, absolute names, symlinks pointing out, writing through a link to ".",
// a link that climbs out through another link (placed before or after it), and a hard link out.
// Each must be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapingArchive,
    ::testing::Values(
        EscapeCase{"dotdot_tar", "tar.gz", {{.name = "zulu17/../../../evil", .content = "x"}}},
        EscapeCase{"dotdot_zip", "zip", {{.name = "../../evil", .content = "x"}}},
        EscapeCase{"absolute_tar", "tar.gz", {{.name = outside_abs, .content = "x"}}},
        EscapeCase{"absolute_zip", "zip", {{.name = outside_abs, .content = "x"}}},
        EscapeCase{"link_out_tar", "tar.gz",
                   {{.name = "zulu17/out", .kind = Entry::Kind::symlink, .link = "../../../.."}}},
        EscapeCase{"link_absolute_zip", "zip",
                   {{.name = "zulu17/out", .kind = Entry::Kind::symlink, .link = "/tmp"}}},
        EscapeCase{"write_through_link", "tar.gz",
                   {{.name = "zulu17/here", .kind = Entry::Kind::symlink, .link = "."},
                    {.name = "zulu17/here/evil", .content = "x"}}},
        EscapeCase{"link_through_link", "tar.gz",
                   {{.name = "zulu17/self", .kind = Entry::Kind::symlink, .link = "."},
                    {.name = "zulu17/up", .kind = Entry::Kind::symlink, .link = "self/../.."}}},
        EscapeCase{"link_through_a_later_link", "tar.gz",
                   {{.name = "zulu17/up", .kind = Entry::Kind::symlink, .link = "self/../.."},
                    {.name = "zulu17/self", .kind = Entry::Kind::symlink, .link = "."}}},
        EscapeCase{"hardlink_out", "tar.gz",
                   {{.name = "zulu17/hard", .kind = Entry::Kind::hardlink, .link = "../../../etc/passwd"}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JavaDownload, RefusesAWantedTextThatIsNoNumber) {
    // Empty, path-like and dotted texts are all refused. The wanted text names the folder under
    // data/java, and none of these reach the server.
    for (const char* wanted : {"", "../17", "17/../..", "1.8"}) {
        EXPECT_FALSE(download(wanted)) << wanted;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(JavaDownload, TwoDownloadsOfOneVersionTakeTurns) {
    // Both threads download 17 into the same folders. Both must succeed and leave a single 17 with
    // an empty temp folder.
    const auto url = serve_archive("zulu17.tar.gz", padded_archive("tar.gz", runtime("zulu17")));
    server_.on(catalogue_path, json_reply(packages({url})));
    shared::Result<shared::java::JavaInstallation> first = shared::fail("not run");
    shared::Result<shared::java::JavaInstallation> second = shared::fail("not run");
    {
        // Leaving the block joins both jthreads, so first and second are read only after both
        // finished writing them.
        std::jthread a([&] { first = download(); });
        std::jthread b([&] { second = download(); });
    }
    ASSERT_TRUE(first) << first.error().detailed();
    ASSERT_TRUE(second) << second.error().detailed();
    expect_java_dir({"17"});
    expect_no_temp_archive();
}

// ---- The download task ----------------------------------------------------------

class JavaDownloadTask : public JavaDownload {
protected:
    // Logs go to a file in the test folder so they can be read back. The destructor points logging
    // elsewhere before the base fixture's TempDir removes that folder.
    JavaDownloadTask() { shared::logs::init_logging(log_); }
    ~JavaDownloadTask() override { shared::logs::init_logging(dir_ / "after.log"); }

    // An empty string when nothing was logged, since the file may never be created.
    std::string log() const { return fs::exists(log_) ? test_support::read_file(log_) : ""; }

    fs::path log_ = dir_ / "launcher.log";
};

TEST_F(JavaDownloadTask, InstallsAndReportsTheRuntime) {
    const auto url = serve_archive("zulu17.tar.gz", padded_archive("tar.gz", runtime("zulu17")));
    server_.on(catalogue_path, json_reply(packages({url})));
    // download_java_runtime wraps the download, turns its result into a JavaStatus, and adds the
    // DownloadingJava progress message.
    auto outcome = shared::java::download_java_runtime("17", java_dir(), progress_, options_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, JavaStatus::JavaInstalled);
    ASSERT_TRUE(outcome->java);
    EXPECT_EQ(outcome->java->path, java_in(java_dir() / "17"));
    EXPECT_EQ(progress_->messages, std::vector<shared::LangMessage>{shared::LangMessage::DownloadingJava()});
}

TEST_F(JavaDownloadTask, NoConnectionIsReportedWithoutALogLine) {
    // Connecting to a port that refuses connections maps to NoConnectionToJavaServer, and that
    // status is not logged as an error.
    options_.catalogue_url = "https://127.0.0.1:" + std::to_string(test_support::refused_port());
    auto outcome = shared::java::download_java_runtime("17", java_dir(), progress_, options_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, JavaStatus::NoConnectionToJavaServer);
    EXPECT_FALSE(outcome->java);
    EXPECT_EQ(log().find("Error downloading Java"), std::string::npos) << log();
}

TEST_F(JavaDownloadTask, OtherFailuresAreLogged) {
    server_.on(catalogue_path, json_reply("{\"error\":true}"));
    auto outcome = shared::java::download_java_runtime("17", java_dir(), progress_, options_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, JavaStatus::UnknownErrorDownloadingJava);
    EXPECT_FALSE(outcome->java);
    // Other failures are logged as an ERROR line, followed by the error's message on the next
    // line.
    EXPECT_NE(log().find("ERROR - Error downloading Java:\nNo versions array\n"), std::string::npos) << log();
}

TEST_F(JavaDownloadTask, TheLoggedFailureCarriesItsCauses) {
    const auto url = serve_archive("zulu17.tar.gz", padded_archive("tar.gz", runtime("zulu17")));
    server_.on(catalogue_path, json_reply(packages({url})));
    test_support::write_file(dir_ / "not-a-folder", "");
    // temp_root is a plain file, so creating the temp folder under it fails. The logged error is
    // followed by a "Caused by:" section holding its underlying cause.
    options_.temp_root = dir_ / "not-a-folder";
    auto outcome = shared::java::download_java_runtime("17", java_dir(), progress_, options_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, JavaStatus::UnknownErrorDownloadingJava);
    EXPECT_NE(log().find("ERROR - Error downloading Java:\nFailed to create directory\n\nCaused by:\n    "),
              std::string::npos)
        << log();
}

TEST_F(JavaDownloadTask, AnArchiveThatIsNoArchiveIsADownloadError) {
    Reply missing = Reply::ok("Not Found");
    missing.status = 404;
    server_.on("/files/zulu17.tar.gz", missing);
    server_.on(catalogue_path, json_reply(packages({server_.url("/files/zulu17.tar.gz")})));
    // A 404 page that fails to unpack maps to the generic unknown-error status, not to a
    // connection status.
    auto outcome = shared::java::download_java_runtime("17", java_dir(), progress_, options_);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, JavaStatus::UnknownErrorDownloadingJava);
}

TEST_F(JavaDownloadTask, ACancelledTaskHasNoOutcome) {
    server_.on(catalogue_path, json_reply("[]"));
    std::stop_source stop;
    // With the stop already requested, the task returns no outcome at all instead of a status, and
    // it logs no error.
    stop.request_stop();
    options_.stop = stop.get_token();
    EXPECT_FALSE(shared::java::download_java_runtime("17", java_dir(), progress_, options_));
    EXPECT_EQ(log().find("Error downloading Java"), std::string::npos);
}

}  // namespace
