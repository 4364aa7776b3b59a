/*
 * Tests java_state's two background tasks: a check that probes the Java recorded for an instance,
 * and a download that fetches one from a package catalogue. Each test starts a task with
 * start_java_check or start_java_download and waits until it has a result. It then hands the
 * result over with take_java_check_result or take_java_download_result, which sets the status,
 * updates config_.java_paths and saves the settings file. The fixture moves the data folder and
 * the data home into a temporary folder, and points JVM discovery at an empty folder.
 */
#include "app/java_state.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui_context.hpp"
#include "shared/json/writer.hpp"
#include "shared/logs.hpp"
#include "support/archive.hpp"
#include "support/fake_program.hpp"
#include "support/http_server.hpp"
#include "support/jdk.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = launcher::app::java_state;
using launcher::app::background_task::Runtime;
using launcher::version::complete_version_metadata::CompleteVersionMetadata;
using test_support::Reply;
using namespace std::chrono_literals;

// Path of the catalogue's package query, which the test HTTP server answers.
constexpr const char* catalogue_path = "/metadata/v1/zulu/packages/";

// Builds metadata with a single version in its chain. With no java_major, that version states no
// Java requirement.
std::shared_ptr<const CompleteVersionMetadata> instance(std::string name, std::optional<int> java_major) {
    auto m = std::make_shared<CompleteVersionMetadata>();
    m->instance_name = std::move(name);
    m->version_chain.emplace_back();
    m->version_chain.back().id = "1.20.1";
    if (java_major) {
        m->version_chain.back().java_version =
            shared::version::version_metadata::JavaVersion{.major_version = static_cast<std::uint64_t>(*java_major)};
    }
    return m;
}

// `path` as the settings file writes it: a JSON string, so Windows backslashes come doubled.
std::string as_json(const fs::path& path) {
    std::string out;
    shared::json::append_escaped(out, path.string());
    return out;
}

template <typename Task>
void wait_for(const std::optional<Task>& task) {
    ASSERT_TRUE(task);
    // Waits up to 12000 × 5 ms, about a minute, for the task to finish.
    for (int i = 0; i < 12000 && !task->has_result(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(task->has_result());
}

class JavaStateTest : public testing::Test {
protected:
    void SetUp() override {
        config_.data_dir = (dir_ / "data").string();
        // Nothing of this machine's own Java counts, unless a test records it.
        state_.discovery.jvm_root = dir_ / "no-jvms";
    }

    // Starts a check and waits for it to finish, but does not take its result, so each test can
    // choose when and for which instance to take it.
    void check(const std::shared_ptr<const CompleteVersionMetadata>& metadata) {
        js::start_java_check(state_, runtime_, metadata, config_, context_);
        wait_for(state_.check_task);
    }

    fs::path config_file() const { return dir_ / "home" / "almaroq_launcher" / "config.json"; }

    test_support::TempDir dir_;
    // The data home variable is set for the fixture's lifetime, so config_file() is where saves
    // land.
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (dir_ / "home").string()};
    std::shared_ptr<launcher::app::gui_context::RecordingGuiContext> context_ =
        std::make_shared<launcher::app::gui_context::RecordingGuiContext>();
    launcher::config::runtime_config::Config config_;
    launcher::app::settings_save::SaveFailure save_;
    Runtime runtime_;
    // Declared after context_, so the state is built with an existing context.
    js::JavaState state_ = js::make_java_state(context_);
};

// A "java" folder that cannot be made fails that check or download, not the launcher.
TEST_F(JavaStateTest, AJavaFolderThatCannotBeMadeIsAJavaErrorOfThatTask) {
    shared::logs::init_logging(dir_ / "launcher.log");
    // A file where the java folder should be makes creating that folder fail.
    test_support::write_file(dir_ / "data" / "java", "a file, not a folder");
    const auto pack = instance("Pack", 17);
    config_.java_paths["Pack"] = "/recorded/java";

    js::start_java_check(state_, runtime_, pack, config_, context_);
    // The check fails before a task starts. Status becomes NotInstalled and the recorded path is
    // left alone.
    EXPECT_FALSE(state_.check_task);
    EXPECT_EQ(state_.status, js::JavaStatus::NotInstalled);
    EXPECT_EQ(config_.java_paths.at("Pack"), "/recorded/java");

    js::start_java_download(state_, runtime_, pack, config_, context_);
    EXPECT_FALSE(state_.download_task);
    // A download that cannot make its folder ends as DownloadError, with no task.
    EXPECT_EQ(state_.status, js::JavaStatus::DownloadError);

    const std::string log = test_support::read_file(dir_ / "launcher.log");
    // Logging moves to another file after launcher.log has been read.
    shared::logs::init_logging(dir_ / "after.log");
    EXPECT_NE(log.find("ERROR - Error checking Java:\nFailed to create directory\n\nCaused by:\n    "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR - Error downloading Java:\nFailed to create directory\n\nCaused by:\n    "),
              std::string::npos)
        << log;
}

TEST_F(JavaStateTest, ARecordedJavaOfTheRightVersionIsKeptAndSaved) {
    const auto& jdk = test_support::test_jdk();
    const auto pack = instance("Pack", std::stoi(jdk.major));
    config_.java_paths["Pack"] = jdk.java.string();
    check(pack);
    // Until the result is taken, the status stays Checking even though the task has finished.
    EXPECT_EQ(state_.status, js::JavaStatus::Checking);
    js::take_java_check_result(state_, pack, config_);
    EXPECT_EQ(state_.status, js::JavaStatus::Installed);
    EXPECT_EQ(config_.java_paths.at("Pack"), jdk.java.string());
    // The path is found in the saved file in its JSON-escaped form.
    EXPECT_NE(test_support::read_file(config_file()).find(as_json(jdk.java)), std::string::npos);
    EXPECT_FALSE(state_.check_task);
}

TEST_F(JavaStateTest, AMissingJavaRemovesTheEntryAndSavesAnyway) {
    const auto& jdk = test_support::test_jdk();
    // The recorded Java is of another major version than the instance wants.
    const auto pack = instance("Pack", 99);
    config_.java_paths["Pack"] = jdk.java.string();
    check(pack);
    js::take_java_check_result(state_, pack, config_);
    EXPECT_EQ(state_.status, js::JavaStatus::NotInstalled);
    // The wrong-version entry is removed, and the settings are still saved.
    EXPECT_FALSE(config_.java_paths.contains("Pack"));
    EXPECT_TRUE(fs::exists(config_file()));
}

TEST_F(JavaStateTest, AResultIsRecordedForTheInstanceItWasStartedFor) {
    const auto& jdk = test_support::test_jdk();
    const auto pack = instance("Pack", std::stoi(jdk.major));
    config_.java_paths["Pack"] = jdk.java.string();
    check(pack);
    // The player has selected another instance meanwhile.
    const auto other = instance("Other", 8);
    // Taking with another instance applies nothing: no path is recorded for either instance and
    // the status stays Checking.
    js::take_java_check_result(state_, other, config_);
    EXPECT_EQ(config_.java_paths.at("Pack"), jdk.java.string());
    EXPECT_FALSE(config_.java_paths.contains("Other"));
    EXPECT_EQ(state_.status, js::JavaStatus::Checking);
}

TEST_F(JavaStateTest, ANewCheckReplacesARunningOne) {
    const auto pack = instance("Pack", 99);
    // The second start replaces the first task. Results are matched by instance name, so taking
    // with the first "Pack" object still applies the result.
    js::start_java_check(state_, runtime_, pack, config_, context_);
    js::start_java_check(state_, runtime_, instance("Pack", 98), config_, context_);
    wait_for(state_.check_task);
    js::take_java_check_result(state_, pack, config_);
    EXPECT_EQ(state_.status, js::JavaStatus::NotInstalled);
    EXPECT_FALSE(state_.check_task);
}

TEST_F(JavaStateTest, ACancelledCheckEndsTheJavaItIsProbing) {
    // A recorded Java that never answers, and no time limit that would end its probe
    // within the wait below: only the cancel can.
    const fs::path started = dir_ / "probed";
    // The program writes `started` when run, so waiting for that file ensures the probe is running
    // before the cancel.
    const fs::path java = test_support::hanging_program(dir_ / "hung" / "bin", "java", started);
    config_.java_paths["Pack"] = java.string();
    state_.discovery.probe.timeout = std::chrono::hours(1);
    const auto pack = instance("Pack", 17);
    js::start_java_check(state_, runtime_, pack, config_, context_);
    ASSERT_TRUE(test_support::wait_for_file(started));
    state_.check_task->cancel();
    wait_for(state_.check_task);
    js::take_java_check_result(state_, pack, config_);
    // A cancelled check tells nothing: the recorded Java stays.
    EXPECT_EQ(state_.status, js::JavaStatus::NotInstalled);
    EXPECT_EQ(config_.java_paths.at("Pack"), java.string());
}

TEST_F(JavaStateTest, ADownloadFromTheCatalogueIsInstalledAndRecorded) {
    test_support::HttpServer server(test_support::HttpServer::Scheme::https);
    // Top folder of the fake archive. Its bin holds a fake java that reports version 17.0.9, with
    // executable mode.
    const std::string top = "zulu17.46.19-ca-jre17.0.9-linux_x64";
    std::vector<test_support::ArchiveEntry> entries{
        {.name = top + "/", .mode = 0755, .kind = test_support::ArchiveEntry::Kind::dir}};
    for (auto& [name, bytes] : test_support::fake_program_files("java", "openjdk version \"17.0.9\" 2023-10-17\n")) {
        entries.push_back({.name = top + "/bin/" + name, .content = std::move(bytes), .mode = 0755});
    }
    const std::string archive = test_support::build_archive("tar.gz", entries);
    server.on("/files/" + top + ".tar.gz", Reply::ok(archive));
    // The catalogue lists one package whose download_url points back at this server's archive,
    // served as JSON.
    Reply packages = Reply::ok("[{\"package_uuid\":\"x\",\"download_url\":\"" +
                               server.url("/files/" + top + ".tar.gz") + "\",\"name\":\"zulu\"}]");
    packages.content_type = "application/json";
    server.on(catalogue_path, packages);
    // The catalogue, CA file, temporary root and a fixed linux x64 tar.gz platform are set, so the
    // package found does not depend on the host.
    state_.download_options.catalogue_url = server.base_url();
    state_.download_options.ca_file = server.ca_file();
    state_.download_options.temp_root = dir_ / "tmp";
    state_.download_options.platform = {"linux", "x64", {"tar.gz"}};

    const auto pack = instance("Pack", 17);
    state_.status = js::JavaStatus::NotInstalled;
    js::start_java_download(state_, runtime_, pack, config_, context_);
    wait_for(state_.download_task);
    EXPECT_TRUE(state_.download_progress->snapshot().done);
    js::take_java_download_result(state_, pack, config_, save_);
    EXPECT_EQ(state_.status, js::JavaStatus::Installed);
    // The download is installed under data/java/<major>, and program_name adds the platform's
    // executable suffix.
    const fs::path java = dir_ / "data" / "java" / "17" / "bin" / test_support::program_name("java");
    EXPECT_EQ(config_.java_paths.at("Pack"), java.string());
    EXPECT_NE(test_support::read_file(config_file()).find(as_json(java)), std::string::npos);
}

TEST_F(JavaStateTest, ACatalogueThatCannotBeReachedIsNoConnection) {
    // A port that was just free: nothing listens there.
    int port = 0;
    { port = test_support::HttpServer().port(); }
    state_.download_options.catalogue_url = "http://127.0.0.1:" + std::to_string(port);
    const auto pack = instance("Pack", 17);
    state_.status = js::JavaStatus::DownloadError;
    js::start_java_download(state_, runtime_, pack, config_, context_);
    wait_for(state_.download_task);
    js::take_java_download_result(state_, pack, config_, save_);
    // A refused connection gives NoConnection and records no path.
    EXPECT_EQ(state_.status, js::JavaStatus::NoConnection);
    EXPECT_FALSE(config_.java_paths.contains("Pack"));
}

TEST_F(JavaStateTest, ACancelledDownloadLeavesJavaNotInstalled) {
    test_support::HttpServer server;
    Reply slow = Reply::ok("[]");
    slow.hold_for_gate = true;  // never answered: only the cancellation ends the download
    server.on(catalogue_path, slow);
    state_.download_options.catalogue_url = server.base_url();
    const auto pack = instance("Pack", 17);
    state_.status = js::JavaStatus::NoConnection;
    js::start_java_download(state_, runtime_, pack, config_, context_);
    // Cancelled right after starting, while the catalogue request is still held.
    state_.download_task->cancel();
    wait_for(state_.download_task);
    js::take_java_download_result(state_, pack, config_, save_);
    // Whatever the status was before, a cancelled download leaves NotInstalled.
    EXPECT_EQ(state_.status, js::JavaStatus::NotInstalled);
}

}  // namespace
