// The Forge and NeoForge installer run and generator, against a loopback HTTPS
// server and a fake installer jar that behaves as its mode file says.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shared/generate/forge.hpp"
#include "shared/generate/new_instance.hpp"
#include "shared/version/version_metadata.hpp"
#include "support/fake_installer.hpp"
#include "support/generate_fixtures.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace shared::loader_generator::forge;
using shared::loader_generator::ForgeKind;
using shared::loader_generator::GenerateOptions;
using shared::loader_generator::VersionInfo;
using shared::loader_generator::VersionMetadata;
using test_support::HttpServer;
using test_support::read_file;
using test_support::Reply;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_installer_mode;

// Where installer_url puts the Forge 1.20.1-47.1.0 installer. The fixture serves the fake jar
// there, and tests count requests to this path.
constexpr std::string_view forge_installer_path =
    "/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar";
// The id the fake installer registers in ok mode, which a successful install returns.
constexpr std::string_view forge_id = "1.20.1-forge-47.1.0";
// The launcher_profiles.json content the install puts in place before running the installer, and
// all that remains when the installer registers no profile.
constexpr std::string_view seed = R"({"profiles":{}})";

// Splits a file into lines that end in a newline. A last piece without one is dropped, so the text
// a, newline, b gives just a.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    // A missing file counts as no lines, so a test that never ran the installer sees zero runs
    // rather than a failure.
    if (!fs::exists(file)) return lines;
    const std::string text = read_file(file);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Serves the vanilla document, both catalogues and the installer jars over HTTPS from one local
// server. It points every endpoint of options at that server and gives it the server's CA, so
// installs touch no other host.
class ForgeInstall : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the installer is a Java program, and Debian ships no Windows JDK to run it under Wine";
#endif
    }

    // Google Test builds the fixture before SetUp. On Windows the constructor therefore returns at
    // once and registers no routes, reads no files and makes no symlink for a test that will be
    // skipped.
    ForgeInstall() : server(HttpServer::Scheme::https) {
#ifdef _WIN32
        return;  // skipped in SetUp
#endif
        jar_bytes = read_file(test_support::fake_installer_jar());
        // The vanilla document asks for the same Java major as the test JDK, so the installer run
        // finds the linked java without a download.
        vanilla_bytes = test_support::game_document("1.20.1", test_support::test_jdk().major);
        server.on("/v1/1.20.1.json", Reply::ok(vanilla_bytes));
        server.on(std::string(forge_installer_path), Reply::ok(jar_bytes));
        // 1.20.1 has recommended 47.1.0 and latest 47.2.0, which lets version choice show that
        // recommended is taken. 1.20.2 has only latest, and 1.19.2's recommended 43.9.9 has no
        // entry in the version map.
        server.on("/net/minecraftforge/forge/promotions_slim.json",
                  Reply::ok(R"({"homepage":"x","promos":{"1.20.1-recommended":"47.1.0","1.20.1-latest":"47.2.0",)"
                            R"("1.20.2-latest":"48.0.1","1.19.2-recommended":"43.9.9"}})"));
        // The 1.7.10 entry carries the game version at both ends, to show that a requested bare
        // version is matched against that full name.
        server.on("/net/minecraftforge/forge/maven-metadata.json",
                  Reply::ok(R"({"1.20.1":["1.20.1-47.1.0","1.20.1-47.2.0"],"1.7.10":["1.7.10-10.13.4.1614-1.7.10"],)"
                            R"("1.20.2":["1.20.2-48.0.1"]})"));
        // 21.10.3 must not count for 1.21.1, and 21.1.10 must outrank 21.1.9 numerically.
        // ../../escape is listed so that a request for it passes the listing check and reaches the
        // folder-name check.
        server.on("/releases/net/neoforged/neoforge/maven-metadata.xml",
                  Reply::ok("<metadata><versioning><versions><version>20.4.80</version><version>21.1.9</version>"
                            "<version>21.1.10</version><version>21.10.3</version><version>../../escape</version>"
                            "</versions></versioning></metadata>"));
        // Only 21.1.10 has an installer, the one the NeoForge generator is expected to choose.
        server.on("/releases/net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar", Reply::ok(jar_bytes));

        options.endpoints.forge_files = server.base_url();
        options.endpoints.forge_maven = server.base_url();
        options.endpoints.neoforge_maven = server.base_url();
        // The client trusts the test server only through this CA file; resetting it leaves the
        // server's certificate untrusted.
        options.ca_file = server.ca_file();
        // The JDK's java stands where the launcher keeps the runtimes it downloaded, and
        // the system's JVM folder is left out, so that one known Java is found.
        options.java_discovery.jvm_root = temp / "no-jvms";
        // install passes base/java as the runtime root, so the link placed under its major-version
        // folder is the java that is found.
        const fs::path runtime = base / "java" / test_support::test_jdk().major / "bin";
        fs::create_directories(runtime);
        fs::create_symlink(test_support::test_jdk().java, runtime / test_support::test_jdk().java.filename());
        // A Java that is not on this machine would be asked of a server that is not there.
        options.java_download.catalogue_url = fmt::format("http://127.0.0.1:{}", test_support::refused_port());
        options.java_download.temp_root = temp.path();

        // The parsed vanilla document is the one install_forge receives; tests may edit it before
        // installing.
        auto vanilla = VersionMetadata::deserialize(vanilla_bytes);
        EXPECT_TRUE(vanilla);
        game_document = *vanilla;
    }

    // One folder per game and loader version under .forge. The mode file, run log, pid file and
    // marker all live here.
    fs::path install_dir() const { return base / ".forge" / "1.20.1-47.1.0"; }

    // Copies options so that each call, including calls from other threads, carries its own stop
    // token without touching the shared fixture.
    shared::Result<std::string> install(std::stop_token stop = {}) {
        GenerateOptions with_stop = options;
        with_stop.stop = stop;
        return install_forge(install_dir(), base / "java", "47.1.0", shared::null_progress(), game_document,
                             ForgeKind::Forge, with_stop);
    }

    // The fake installer appends one line per run holding its arguments, so the size is the run
    // count.
    std::vector<std::string> runs() const { return lines_of(install_dir() / "installer_runs.log"); }

    // The catalogue entry for 1.20.1 carries the URL and bytes the server holds, so its digest
    // matches.
    VersionInfo vanilla_entry() const {
        return test_support::catalogue_entry("1.20.1", server.url("/v1/1.20.1.json"), vanilla_bytes);
    }

    HttpServer server;
    TempDir base;
    TempDir temp;
    GenerateOptions options;
    std::string jar_bytes;
    std::string vanilla_bytes;
    VersionMetadata game_document;
};

// ---- Installer run ---------------------------------------------------------------

TEST_F(ForgeInstall, RunsTheInstallerAndReadsItsProfile) {
    // The mode file must exist in the install folder before install, since the fake installer
    // reads it from there.
    write_installer_mode(install_dir(), "ok");
    const test_support::LogCapture log;
    auto id = install();
    ASSERT_TRUE(id) << id.error().detailed();
    EXPECT_EQ(*id, forge_id);
    // server.count gives requests per path, showing the jar was fetched once.
    EXPECT_EQ(server.count(forge_installer_path), 1u);
    // The installer runs once, told to install a client into the current folder.
    EXPECT_EQ(runs(), std::vector<std::string>{"--installClient ."});
    EXPECT_EQ(read_file(install_dir() / "forge-1.20.1-47.1.0-installer.jar"), jar_bytes);
    EXPECT_TRUE(fs::is_directory(install_dir() / "versions" / "1.20.1"));
    // A successful install leaves an empty forge.lock marker, with the jar and the vanilla folder
    // kept in place.
    ASSERT_TRUE(fs::is_regular_file(install_dir() / "forge.lock"));
    EXPECT_EQ(fs::file_size(install_dir() / "forge.lock"), 0u);
    // The log shows the Java of the vanilla document's major version being looked up.
    EXPECT_NE(log.text().find(fmt::format("Getting java {}", test_support::test_jdk().major)), std::string::npos);

    // Installed: only launcher_profiles.json is read again.
    auto again = install();
    ASSERT_TRUE(again) << again.error().detailed();
    EXPECT_EQ(*again, forge_id);
    // No second download and no second run.
    EXPECT_EQ(server.count(forge_installer_path), 1u);
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_NE(log.text().find("Forge 47.1.0 already present, skipping installation"), std::string::npos);
}

// A marker alone makes the folder count as installed: no request is made, and the missing
// launcher_profiles.json then fails as an io error.
TEST_F(ForgeInstall, MarkerWithoutProfilesFails) {
    write_file(install_dir() / "forge.lock", "");
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().origin(), shared::ErrorOrigin::io);
    EXPECT_TRUE(server.requests().empty());
}

// In old mode the installer rejects --installClient, so install runs it a second time with no
// arguments, and that run succeeds.
TEST_F(ForgeInstall, OlderInstallerIsRunAgainWithoutTheOption) {
    write_installer_mode(install_dir(), "old");
    const test_support::LogCapture log;
    auto id = install();
    ASSERT_TRUE(id) << id.error().detailed();
    EXPECT_EQ(runs(), (std::vector<std::string>{"--installClient .", ""}));
    EXPECT_NE(log.text().find("Retrying without '--installClient' argument."), std::string::npos);
}

// After each failure no marker is left, so a later call installs again instead of taking the
// folder as installed.
TEST_F(ForgeInstall, InstallerFailures) {
    struct Case {
        std::string mode;
        std::string message;
        std::size_t runs;
    };
    // old_fail fails both with and without the option, and its second error text becomes the
    // message. fail is not retried. silent_fail gives an empty message.
    const std::vector<Case> cases = {
        {"old_fail", "Command failed: still broken", 2},
        {"fail", "it went wrong", 1},  // the option text on standard output does not count
        {"silent_fail", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing the folder keeps each case's run log and mode file separate from the case
        // before.
        fs::remove_all(install_dir());
        write_installer_mode(install_dir(), c.mode);
        auto id = install();
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().message(), c.message);
        EXPECT_EQ(runs().size(), c.runs);
        EXPECT_FALSE(fs::exists(install_dir() / "forge.lock"));
    }
}

// An installer run that registers no profile fails with the ForgeError for no profiles rather than
// an io error.
TEST_F(ForgeInstall, NoProfileIsNoForgeProfiles) {
    write_installer_mode(install_dir(), "noprofile");
    auto id = install();
    ASSERT_FALSE(id);
    ASSERT_NE(id.error().as<ForgeError>(), nullptr);
    EXPECT_EQ(id.error().message(), "No forge profiles found");
    EXPECT_EQ(read_file(install_dir() / "launcher_profiles.json"), seed);  // exactly the seed
    EXPECT_FALSE(fs::exists(install_dir() / "forge.lock"));
}

// A stale profiles file and a truncated jar in a folder without a marker are replaced, not reused.
TEST_F(ForgeInstall, LeftoversOfAFailedRunAreOverwritten) {
    write_installer_mode(install_dir(), "ok");
    write_file(install_dir() / "launcher_profiles.json", R"({"profiles":{"old":{"lastVersionId":"stale"}}})");
    write_file(install_dir() / "forge-1.20.1-47.1.0-installer.jar", "half a jar");
    auto id = install();
    ASSERT_TRUE(id) << id.error().detailed();  // the installer refuses anything but the seed
    EXPECT_EQ(*id, forge_id);
}

// The third argument makes the fake installer register sub/dir as its id. The id must be a single
// folder name, and no marker is written.
TEST_F(ForgeInstall, ARegisteredIdThatIsNoFolderNameIsRefused) {
    write_installer_mode(install_dir(), "ok", "sub/dir");
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), "Not a plain name: \"sub/dir\"");
    EXPECT_FALSE(fs::exists(install_dir() / "forge.lock"));
}

// With the installer answering 404, the status is kept on the error, and the install folder exists
// but holds nothing.
TEST_F(ForgeInstall, MissingInstallerLeavesNothingBehind) {
    server.on(std::string(forge_installer_path), Reply::status_only(404));
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().http_status(), 404);
    EXPECT_TRUE(fs::is_empty(install_dir()));
}

// An http maven URL is refused before any request, so the plain server sees none and no installer
// runs.
TEST_F(ForgeInstall, InstallerComesOnlyOverHttps) {
    HttpServer plain;
    plain.on(std::string(forge_installer_path), Reply::ok(jar_bytes));
    options.endpoints.forge_maven = plain.base_url();
    write_installer_mode(install_dir(), "ok");
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(runs().empty());

    // Nor by way of a redirect to http.
    server.on(std::string(forge_installer_path), Reply::redirect(plain.url(forge_installer_path)));
    options.endpoints.forge_maven = server.base_url();
    auto redirected = install();
    ASSERT_FALSE(redirected);
    // Following a redirect to http fails as a scheme failure without reaching the plain server.
    EXPECT_EQ(redirected.error().transport(), shared::TransportFailure::scheme);
    EXPECT_TRUE(plain.requests().empty());
    // The jar is served directly again, so the last check can fail only on trust.
    server.on(std::string(forge_installer_path), Reply::ok(jar_bytes));

    // Nor over a connection whose certificate the client does not trust.
    options.endpoints.forge_maven = server.base_url();
    // Without the CA file the test server's certificate is not trusted, and no installer runs.
    options.ca_file.reset();
    auto untrusted = install();
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().transport(), shared::TransportFailure::tls);
    EXPECT_TRUE(runs().empty());
}

// The hang-mode installer writes its pid and waits. Stopping the token must end the install with
// operation_canceled and leave no process behind.
TEST_F(ForgeInstall, CancellingKillsTheInstaller) {
    write_installer_mode(install_dir(), "hang");
    std::stop_source stop;
    std::optional<shared::Result<std::string>> result;
    std::jthread worker([&] { result.emplace(install(stop.get_token())); });
    const fs::path pid_file = install_dir() / "installer.pid";
    // Polls up to 3000 times at 10 ms, about 30 seconds, for the installer to start.
    for (int i = 0; i < 3000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(pid_file)) << "the installer did not start";
#ifndef _WIN32
    // The pid is read before cancelling, because once the install is stopped the process is
    // expected to be gone.
    const pid_t pid = std::stoi(read_file(pid_file));
#endif
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().io_code(), std::make_error_code(std::errc::operation_canceled));
#ifndef _WIN32
    // errno is cleared so the ESRCH check sees only kill's result; signal 0 only tests whether the
    // process exists.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the installer process is still there";
#endif
    EXPECT_FALSE(fs::exists(install_dir() / "forge.lock"));
}

// Both threads install into one folder at once, and the jthreads join as the block ends. One
// download and one run in total show the installs did not overlap, and both return the same id.
TEST_F(ForgeInstall, TwoRunsOnOneDirectoryDoNotOverlap) {
    write_installer_mode(install_dir(), "slow");
    std::optional<shared::Result<std::string>> first;
    std::optional<shared::Result<std::string>> second;
    {
        std::jthread a([&] { first.emplace(install()); });
        std::jthread b([&] { second.emplace(install()); });
    }
    ASSERT_TRUE(first && *first) << (first ? first->error().detailed() : "");
    ASSERT_TRUE(second && *second) << (second ? second->error().detailed() : "");
    EXPECT_EQ(**first, forge_id);
    EXPECT_EQ(**second, forge_id);
    EXPECT_EQ(runs().size(), 1u);  // the second found the finished installation
    EXPECT_EQ(server.count(forge_installer_path), 1u);
}

// Without a javaVersion the default is Java 8. With the catalogue on a refused port that download
// fails, and the error is returned before the installer is fetched.
TEST_F(ForgeInstall, JavaDownloadFailurePassesOn) {
    game_document.java_version.reset();  // Java 8, which this machine does not have
    const test_support::LogCapture log;
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_NE(log.text().find("WARN - Java version not found, using default"), std::string::npos);
    EXPECT_NE(log.text().find("Getting java 8"), std::string::npos);
    EXPECT_NE(log.text().find("Java installation not found, downloading"), std::string::npos);
    EXPECT_EQ(server.count(forge_installer_path), 0u);
}

// ---- Version choice --------------------------------------------------------------

TEST_F(ForgeInstall, VersionChoice) {
    // A case names either the chosen version or, when chosen is empty, the expected ForgeError
    // text.
    struct Case {
        ForgeKind kind;
        std::string game;
        std::optional<std::string> requested;
        std::string chosen;  // empty: the message below
        std::string message;
    };
    // Without a request Forge takes the recommended promotion, 47.1.0 rather than latest 47.2.0,
    // so 1.20.2, which has only latest, fails naming recommended. A requested 10.13.4.1614 for
    // 1.7.10 is found as its full map entry. An empty request fails like any unlisted one.
    // NeoForge without a request takes the highest version of the game's line, and on request
    // accepts any listed version.
    const std::vector<Case> cases = {
        {ForgeKind::Forge, "1.20.1", std::nullopt, "47.1.0", ""},
        {ForgeKind::Forge, "1.20.1", "47.2.0", "47.2.0", ""},
        {ForgeKind::Forge, "1.7.10", "10.13.4.1614", "10.13.4.1614-1.7.10", ""},
        {ForgeKind::Forge, "1.20.1", "99.0", "", "Forge version 99.0 not found for minecraft 1.20.1"},
        {ForgeKind::Forge, "1.20.1", "", "", "Forge version  not found for minecraft 1.20.1"},
        {ForgeKind::Forge, "1.20.2", std::nullopt, "", "Forge version recommended not found for minecraft 1.20.2"},
        {ForgeKind::Forge, "1.19.2", std::nullopt, "", "Forge version default not found for minecraft 1.19.2"},
        {ForgeKind::Neoforge, "1.21.1", std::nullopt, "21.1.10", ""},  // not 21.10.3
        {ForgeKind::Neoforge, "1.21.1", "20.4.80", "20.4.80", ""},     // another game version's is accepted
        {ForgeKind::Neoforge, "1.21.1", "99.0.0", "", "Forge version 99.0.0 not found for minecraft 1.21.1"},
        {ForgeKind::Neoforge, "1.19.2", std::nullopt, "", "Forge version neoforge:latest not found for minecraft 1.19.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game + " " + c.requested.value_or("(none)"));
        auto chosen = choose_loader_version(c.game, c.requested, c.kind, options);
        if (c.chosen.empty()) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().message(), c.message);
            EXPECT_NE(chosen.error().as<ForgeError>(), nullptr);
        } else {
            ASSERT_TRUE(chosen) << chosen.error().detailed();
            EXPECT_EQ(*chosen, c.chosen);
        }
    }
}

// Promotions are fetched for a Forge choice even when a version is requested, so their 503 ends
// the choice.
TEST_F(ForgeInstall, PromotionsAreFetchedEvenForARequestedVersion) {
    server.on("/net/minecraftforge/forge/promotions_slim.json", Reply::status_only(503));
    auto chosen = choose_loader_version("1.20.1", "47.1.0", ForgeKind::Forge, options);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().http_status(), 503);
}

// ---- Generator -------------------------------------------------------------------

TEST_F(ForgeInstall, ForgeGeneratorStoresBothDocumentsAndCopiesLibraries) {
    write_installer_mode(install_dir(), "ok");
    // An older copy at the destination shows that copying overwrites.
    write_file(base / "libraries" / "org" / "example" / "lib" / "1.0" / "lib-1.0.jar", "older copy");
    const ForgeGenerator generator("My Forge", vanilla_entry(), std::nullopt, shared::null_progress(),
                                   ForgeKind::Forge);
    auto output = generator.generate(base.path(), options);
    ASSERT_TRUE(output) << output.error().detailed();

    ASSERT_EQ(output->versions.size(), 2u);
    EXPECT_EQ(output->versions[0].id, "1.20.1");
    const VersionMetadata& loader = output->versions[1];
    EXPECT_EQ(loader.id, forge_id);
    EXPECT_EQ(loader.inherits_from, "1.20.1");  // kept, not merged
    EXPECT_EQ(loader.main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
    const fs::path stored = test_support::version_document_path(base / "versions", forge_id);
    // The loader document on disk is its serialized form, while the vanilla one keeps the
    // downloaded bytes.
    EXPECT_EQ(read_file(stored), loader.serialize());  // the launcher's compact form
    EXPECT_EQ(read_file(test_support::version_document_path(base / "versions", "1.20.1")), vanilla_bytes);

    std::vector<fs::path> libs = output->extra_forge_libs;
    // Sorted so the check does not depend on the order the libraries are returned in.
    std::sort(libs.begin(), libs.end());
    const fs::path libraries = base / "libraries";
    EXPECT_EQ(libs, (std::vector<fs::path>{
                        libraries / "net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-universal.jar",
                        libraries / "org/example/lib/1.0/lib-1.0.jar"}));
    EXPECT_EQ(read_file(libraries / "org/example/lib/1.0/lib-1.0.jar"), "lib jar");  // overwritten
    // No file ending in upper-case .JAR and no file named just .jar shows up among the copied
    // libraries.
    EXPECT_FALSE(fs::exists(libraries / "org/example/lib/1.0/lib-1.0.JAR"));
    EXPECT_FALSE(fs::exists(libraries / "org/example/.jar"));
}

// Without a requested version, NeoForge for 1.21.1 picks 21.1.10, the highest of its line. It
// installs into .neoforge/1.21.1-21.1.10 and returns the id the installer registered.
TEST_F(ForgeInstall, NeoforgeGeneratorPicksTheHighestOfItsLine) {
    const fs::path dir = base / ".neoforge" / "1.21.1-21.1.10";
    write_installer_mode(dir, "ok", "neoforge-21.1.10");
    const std::string bytes = test_support::game_document("1.21.1", test_support::test_jdk().major);
    server.on("/v1/1.21.1.json", Reply::ok(bytes));
    const ForgeGenerator generator("Neo", test_support::catalogue_entry("1.21.1", server.url("/v1/1.21.1.json"), bytes),
                                   std::nullopt, shared::null_progress(), ForgeKind::Neoforge);
    auto output = generator.generate(base.path(), options);
    ASSERT_TRUE(output) << output.error().detailed();
    EXPECT_EQ(output->versions[1].id, "neoforge-21.1.10");
    EXPECT_EQ(server.count("/releases/net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar"), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "versions" / "1.21.1"));
}

// The listed ../../escape is checked as a folder name before any folder is made, so neither
// .neoforge nor a folder above base appears.
TEST_F(ForgeInstall, ALoaderVersionThatIsNoFolderNameIsRefused) {
    const ForgeGenerator generator("Neo", vanilla_entry(), "../../escape", shared::null_progress(),
                                   ForgeKind::Neoforge);
    auto output = generator.generate(base.path(), options);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message(), "Not a plain name: \"../../escape\"");
    EXPECT_FALSE(fs::exists(base / ".neoforge"));
    EXPECT_FALSE(fs::exists(base.path().parent_path() / "escape"));
}

// Creating an instance with the Forge loader returns an entry for the loader document. That entry
// inherits from 1.20.1 and carries the digest of the stored document. A minimal extra document
// with no extra libraries is also written.
TEST_F(ForgeInstall, ForgeInstanceCreation) {
    write_installer_mode(install_dir(), "ok");
    shared::generate::NewInstanceRequest request;
    request.mojang_versions = {vanilla_entry()};
    request.game_version = "1.20.1";
    request.loader = "Forge";
    request.loader_version = "47.1.0";
    request.instance_name = "Forge pack";
    request.base_dir = base.path();
    auto info = shared::generate::generate_new_instance(std::move(request), options);
    ASSERT_TRUE(info) << info.error().detailed();
    EXPECT_EQ(info->id, forge_id);
    ASSERT_EQ(info->inherits_from.size(), 1u);
    EXPECT_EQ(info->inherits_from[0].id, "1.20.1");
    EXPECT_EQ(info->sha1,
              test_support::sha1_hex(read_file(test_support::version_document_path(base / "versions", forge_id))));
    EXPECT_EQ(read_file(base / "versions_extra" / "Forge pack.json"),
              R"({"auth_backend":null,"include":[],"resources_url_base":null,"extra_forge_libs":[],"recommended_xmx":null})");
}

}  // namespace
