// Every task's result belongs to what the task was started for, driven through the
// real main panel with the recording Ui against loopback servers while the player
// switches, deletes and re-creates instances: a synchronisation taken after the
// selection changed or its instance was deleted, the metadata of a re-created name,
// a pending launch across a switch, the "Add account" window across a refresh. And
// the worker pool behind the tasks: two jobs started together run together. (A new
// name that differs from a known one only in case: the new-instance dialog's tests.)

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/auth_state.hpp"
#include "app/background_task.hpp"
#include "app/instance_sync_state.hpp"
#include "app/launch_state.hpp"
#include "app/metadata_state.hpp"
#include "app/new_instance_state.hpp"
#include "auth/account_store.hpp"
#include "support/app_fixture.hpp"
#include "support/generate_fixtures.hpp"
#include "support/jdk.hpp"
#include "support/sha1.hpp"
#include "utils/app_dirs.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = launcher::app;
namespace is = launcher::version::instance_storage;
using app::instance_sync_state::InstanceSyncStatus;
using app::metadata_state::MetadataStatus;
using app::recording_ui::ItemKind;
using shared::version::version_manifest::VersionInfo;
using test_support::Reply;
using test_support::sha1_hex;
using namespace std::chrono_literals;

constexpr std::string_view confirm_delete = "I understand that this action is irreversible";

// Instances served by the loopback server: each a game document (Java 17) with a
// client jar of its own and an empty asset index, listed in the catalogue or kept
// in the local list as a test says.
class TaskOwnership : public test_support::AppFixture {
protected:
    TaskOwnership() { server_.on("/index.json", Reply::ok(index_)); }

    VersionInfo serve_instance(const std::string& name, const std::string& id) {
        const std::string jar = "jar of " + id;
        const std::string document = fmt::format(
            R"({{"id":"{}","assetIndex":{{"id":"1","sha1":"{}","url":"{}"}},"downloads":{{"client":{{"sha1":"{}",)"
            R"("url":"{}"}}}},"libraries":[],"mainClass":"Main","javaVersion":{{"majorVersion":17}}}})",
            id, sha1_hex(index_), server_.url("/index.json"), sha1_hex(jar), server_.url("/jar/" + id));
        server_.on("/v/" + id + ".json", Reply::ok(document));
        server_.on("/jar/" + id, Reply::ok(jar));
        VersionInfo entry;
        entry.id = id;
        entry.url = server_.url("/v/" + id + ".json");
        entry.sha1 = sha1_hex(document);
        entry.name = name;
        return entry;
    }

    void write_local_instances(const std::vector<VersionInfo>& entries) {
        is::InstanceStorage storage;
        for (const auto& e : entries) is::add_local_instance(storage, e, config_);
    }

    // The window's frame: the top bar (with the synchronisation button), then the
    // main panel.
    void panel() {
        app::launcher_app::show_top_bar(*app_, ui_, context_);
        app::launcher_app::show_main_panel(*app_, ui_, context_);
    }
    bool until(const std::function<bool()>& done) { return frames_until([this] { panel(); }, done); }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame([this] { panel(); });
    }
    bool shows(ItemKind kind, std::string_view text) const { return find(kind, text) != nullptr; }
    bool settled() const {
        return !app_->manifest_state.task && !app_->metadata_state.task && !app_->instance_sync_state.task;
    }
    // Chooses `name` in the instance selector and waits for its metadata.
    void select(const std::string& name) {
        ui_.click(name);
        ASSERT_TRUE(until([&] {
            return app_->config.selected_instance_name == name && !app_->metadata_state.task &&
                   app_->metadata_state.status == MetadataStatus::Loaded;
        }));
    }
    // Waits, without drawing, until the synchronisation has left its outcome.
    bool sync_outcome_waits() const {
        for (int i = 0; i < 4000; ++i) {
            if (app_->instance_sync_state.task && app_->instance_sync_state.task->has_result()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The delete-instance window open with `name` chosen and the box ticked; the
    // "Delete" click is left to the test.
    void prepare_deletion(const std::string& name) {
        ui_.click("-");
        frames(1);
        ui_.click(name);  // the dialog's line is drawn before the selector's
        ui_.set_check(std::string(confirm_delete), true);
        frames(1);
        ASSERT_EQ(app_->new_instance_state.delete_selection, name);
    }
    // The offline account "Steve", stored and refreshed in this run: usable for a launch.
    void refreshed_offline_account() {
        launcher::auth::auth_provider::AuthData account;
        account.access_token = "Steve";
        account.user_info = {.uuid = "0123abcd-0000-1111-2222-333344445555", .username = "Steve"};
        app_->auth_state.accounts.session_accounts["offline"]["Steve"] = account;
        app_->auth_state.accounts.stored_accounts["offline"]["Steve"] = account;
    }
    std::shared_ptr<const launcher::version::complete_version_metadata::CompleteVersionMetadata> selected() const {
        return is::find_selected_instance(app_->metadata_state.metadata, app_->config);
    }

    const std::string index_ = R"({"objects":{}})";
    test_support::LogCapture log_;
};

TEST_F(TaskOwnership, ASynchronisationTakenAfterASwitchMarksTheInstanceItWasStartedFor) {
    const VersionInfo alpha = serve_instance("Alpha", "alpha-1");
    const VersionInfo beta = serve_instance("Beta", "beta-1");
    serve_catalogue({alpha, beta});
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Alpha");
    ui_.click("Sync instance");
    frames(1);
    ASSERT_TRUE(app_->instance_sync_state.task);
    // Alpha's files are in; the outcome waits for a frame to take it ...
    ASSERT_TRUE(sync_outcome_waits());
    // ... and the player turns to Beta first: the outcome is taken once Beta's
    // metadata is in.
    select("Beta");
    ASSERT_TRUE(until([this] { return settled(); }));
    frames(1);

    // Alpha is recorded as downloaded, Beta is not, and the screen shows Beta's state.
    ASSERT_EQ(app_->instance_storage.local_instances.size(), 1u);
    EXPECT_EQ(app_->instance_storage.local_instances[0].version_info, alpha);
    EXPECT_EQ(app_->instance_storage.local_instances[0].status, is::InstanceStatus::UpToDate);
    EXPECT_EQ(is::local_instance_status(app_->instance_storage, "Beta")->status, is::InstanceStatus::Missing);
    EXPECT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::NotSynced);
    EXPECT_TRUE(shows(ItemKind::Label, "Instance not synced"));
    EXPECT_EQ(server_.count("/jar/beta-1"), 0u);
    EXPECT_TRUE(fs::exists(data_dir() / "versions" / "alpha-1" / "alpha-1.jar"));
    // Beta still needs its own synchronisation, which the button starts.
    ui_.click("Sync instance");
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::Synced);
    EXPECT_EQ(is::local_instance_status(app_->instance_storage, "Beta")->status, is::InstanceStatus::UpToDate);
    EXPECT_EQ(server_.count("/jar/beta-1"), 1u);
}

TEST_F(TaskOwnership, DeletingAnInstanceDropsItsSynchronisation) {
    const VersionInfo alpha = serve_instance("Alpha", "alpha-1");
    const VersionInfo beta = serve_instance("Beta", "beta-1");
    serve_catalogue({alpha, beta});
    // A local Alpha older than the catalogue's: it needs a synchronisation.
    VersionInfo older = alpha;
    older.sha1 = sha1_hex("older");
    write_local_instances({older});
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Alpha");
    ASSERT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::NotSynced);
    prepare_deletion("Alpha");
    ui_.click("Sync instance");
    frames(1);
    ASSERT_TRUE(sync_outcome_waits());
    // Deleted with its finished synchronisation still waiting to be taken.
    ui_.click("Delete");
    frames(1);
    ASSERT_EQ(app_->config.selected_instance_name, std::nullopt);
    EXPECT_FALSE(app_->instance_sync_state.task);
    select("Beta");
    ASSERT_TRUE(until([this] { return settled(); }));
    frames(1);
    // Neither the deleted instance comes back nor does Beta count as synchronised.
    EXPECT_TRUE(app_->instance_storage.local_instances.empty());
    EXPECT_TRUE(is::load_local_instances(app_->config).local_instances.empty());
    EXPECT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::NotSynced);
    EXPECT_TRUE(shows(ItemKind::Label, "Instance not synced"));
    EXPECT_FALSE(shows(ItemKind::Window, "Instance sync progress"));
}

// The public catalogues of the new-instance dialog, with one game version.
class RecreatedInstance : public TaskOwnership {
protected:
    RecreatedInstance() {
        server_.on("/v1/1.20.1.json", Reply::ok(game_doc_));
        server_.on("/mc/game/version_manifest_v2.json",
                   Reply::ok(fmt::format(R"({{"versions":[{{"id":"1.20.1","url":"{}","sha1":"{}"}}]}})",
                                         server_.url("/v1/1.20.1.json"), sha1_hex(game_doc_))));
        server_.on("/net/minecraftforge/forge/maven-metadata.json", Reply::ok("{}"));
        server_.on("/net/minecraftforge/forge/promotions_slim.json", Reply::ok(R"({"promos":{}})"));
        server_.on("/releases/net/neoforged/neoforge/maven-metadata.xml",
                   Reply::ok("<metadata><versioning><versions><version>20.1.5</version></versions></versioning>"
                             "</metadata>"));
        server_.on("/v2/versions/loader/1.20.1", Reply::ok("[]"));
    }

    const std::string game_doc_ = test_support::game_document("1.20.1");
};

TEST_F(RecreatedInstance, ANewInstanceOfADeletedNameLoadsItsOwnMetadata) {
    const std::string old_doc = test_support::game_document("old-1.12", "8");
    server_.on("/v/old-1.12.json", Reply::ok(old_doc));
    VersionInfo old = test_support::catalogue_entry("old-1.12", server_.url("/v/old-1.12.json"), old_doc);
    old.name = "Pack";
    write_local_instances({old});
    server_.on("/version_manifest.json", Reply::ok(R"({"versions":[]})"));
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Pack");
    ASSERT_TRUE(selected());
    ASSERT_EQ(selected()->version_id(), "old-1.12");

    prepare_deletion("Pack");
    ui_.click("Delete");
    frames(1);
    ASSERT_TRUE(app_->instance_storage.local_instances.empty());

    // A new local "Pack" of another game version.
    ui_.click("+");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "game_version"); })) << log_.text();
    ui_.type("new_instance_name", "Pack");
    ui_.click("1.20.1");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Button, "Create instance"); }));
    ui_.click("Create instance");
    ASSERT_TRUE(until([this] {
        return !app_->new_instance_state.create_task && !app_->new_instance_state.new_dialog_open;
    }));
    ASSERT_EQ(app_->instance_storage.local_instances.size(), 1u);

    ui_.click("Pack");
    frames(1);
    // Nothing of the old chain is at hand while the new one loads ...
    EXPECT_FALSE(selected());
    ASSERT_TRUE(until([this] { return settled() && app_->metadata_state.status != MetadataStatus::NotLoaded; }));
    // ... and what loads is the new instance's.
    EXPECT_EQ(app_->metadata_state.status, MetadataStatus::Loaded);
    ASSERT_TRUE(selected());
    EXPECT_EQ(selected()->version_id(), "1.20.1");
    EXPECT_EQ(selected()->java_major_version_text(), "17");
}

TEST_F(TaskOwnership, APendingLaunchIsGivenUpWhenAnotherInstanceIsSelected) {
    const VersionInfo alpha = serve_instance("Alpha", "alpha-1");
    const VersionInfo beta = serve_instance("Beta", "beta-1");
    // Alpha's synchronisation is still running when the player turns away.
    server_.on("/jar/alpha-1", Reply{.body = "jar of alpha-1", .head_delay = 3000ms});
    serve_catalogue({alpha, beta});
    // Beta is up to date here: with its Java found, nothing keeps it from launching.
    write_local_instances({beta});
    for (const char* name : {"Alpha", "Beta"}) {
        config_.java_paths[name] = test_support::test_jdk().java.string();
        config_.auth_profiles[name] = {.auth_backend_id = "offline", .username = "Steve"};
    }
    start();
    app_->java_state.discovery.jvm_root = home_.path() / "no-jvms";
    app_->java_state.download_options.catalogue_url = "http://127.0.0.1:" + std::to_string(test_support::refused_port());
    refreshed_offline_account();
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Alpha");
    ASSERT_TRUE(until([this] {
        const auto* button = find(ItemKind::Button, "Download and launch");
        return button && button->enabled;
    }));
    ui_.click("Download and launch");
    frames(1);
    ASSERT_TRUE(app_->launch_state.launch_pending);
    ASSERT_TRUE(app_->instance_sync_state.task);

    ui_.click("Beta");
    // Beta's launch screen, ready to launch: a launch still pending would fire now.
    ASSERT_TRUE(until([this] {
        const auto* button = find(ItemKind::Button, "Launch");
        return settled() && button && button->enabled;
    }));
    frames(3);
    EXPECT_FALSE(app_->launch_state.launch_pending);
    EXPECT_TRUE(std::holds_alternative<app::launch_state::Idle>(app_->launch_state.status));
    EXPECT_FALSE(app_->launch_state.game_watch_task);
    EXPECT_THAT(log_.text(), ::testing::Not(::testing::HasSubstr("Error launching")));
}

TEST_F(TaskOwnership, ARefreshOfTheSelectedAccountLeavesTheAddAccountWindowOpen) {
    const VersionInfo pack = serve_instance("Pack", "pack-1");
    serve_catalogue({pack});
    // The selected account lives on a Telegram login service here; its refresh asks
    // for the profile.
    const std::string backend_id = "telegram_" + server_.base_url();
    server_.on("/login/profile", Reply{.body = R"({"uuid":"u-1","username":"Steve"})",
                                       .content_type = "application/json"});
    config_.selected_instance_name = "Pack";
    config_.auth_profiles["Pack"] = {.auth_backend_id = backend_id, .username = "Steve"};
    start();
    launcher::auth::auth_provider::AuthData account;
    account.access_token = "token";
    account.user_info = {.uuid = "u-1", .username = "Steve"};
    app_->auth_state.accounts.stored_accounts[backend_id]["Steve"] = account;
    // The first "+" is the instance row's (a new-instance window); the second the
    // account panel's, which opens "Add account" while the refresh starts.
    ui_.click("+");
    ui_.click("+");
    frames(1);
    ASSERT_TRUE(app_->auth_state.add_account_open);
    ASSERT_TRUE(app_->auth_state.login_task);
    ASSERT_TRUE(until([this] {
        return !app_->auth_state.login_task && app_->auth_state.account_status == app::auth_state::AccountStatus::Ready;
    }));
    frames(1);
    EXPECT_EQ(server_.count("/login/profile"), 1u);
    EXPECT_TRUE(app_->auth_state.add_account_open);
    EXPECT_TRUE(shows(ItemKind::Window, "add_account"));
    launcher::auth::account_store::wait_for_background_saves();
}

// Alpha's Java download is held at the Java catalogue while the player turns to
// Beta, which has no Java either: Beta's line and window are Beta's own, and its
// "Download and launch" starts Beta's download in place of Alpha's.
TEST_F(TaskOwnership, AJavaDownloadBelongsToTheInstanceItWasStartedFor) {
    const test_support::ScopedEnv no_search_path("PATH", "");
    test_support::HttpServer java_catalogue;
    Reply held = Reply::ok("[]");
    held.hold_for_gate = true;
    java_catalogue.on("/metadata/v1/zulu/packages/", held);
    const VersionInfo alpha = serve_instance("Alpha", "alpha-1");
    const VersionInfo beta = serve_instance("Beta", "beta-1");
    serve_catalogue({alpha, beta});
    for (const char* name : {"Alpha", "Beta"}) {
        config_.auth_profiles[name] = {.auth_backend_id = "offline", .username = "Steve"};
    }
    start();
    app_->java_state.discovery.jvm_root = home_.path() / "no-jvms";
    app_->java_state.download_options.catalogue_url = java_catalogue.base_url();
    refreshed_offline_account();
    const auto ready_to_prepare = [this] {
        const auto* button = find(ItemKind::Button, "Download and launch");
        return settled() && button && button->enabled && shows(ItemKind::Label, "Java 17 not installed");
    };
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Alpha");
    ASSERT_TRUE(until(ready_to_prepare));
    ui_.click("Download and launch");
    ASSERT_TRUE(until([&] { return java_catalogue.count("/metadata/v1/zulu/packages/") == 1; }));
    frames(1);
    ASSERT_TRUE(shows(ItemKind::Window, "Downloading Java..."));

    select("Beta");
    ASSERT_TRUE(until(ready_to_prepare));
    EXPECT_FALSE(shows(ItemKind::Label, "Downloading Java..."));
    EXPECT_FALSE(shows(ItemKind::Window, "Downloading Java..."));
    EXPECT_FALSE(app_->launch_state.launch_pending);
    ASSERT_TRUE(app_->java_state.download_task);

    ui_.click("Download and launch");
    ASSERT_TRUE(until([&] { return java_catalogue.count("/metadata/v1/zulu/packages/") == 2; }));
    frames(1);
    EXPECT_TRUE(app_->launch_state.launch_pending);
    EXPECT_EQ(app_->java_state.download_instance, "Beta");
    EXPECT_TRUE(shows(ItemKind::Label, "Downloading Java..."));
    EXPECT_TRUE(shows(ItemKind::Window, "Downloading Java..."));
    // Beta's download ends (the catalogue has nothing for it) and is Beta's result.
    java_catalogue.open_gate();
    ASSERT_TRUE(until([this] { return !app_->java_state.download_task; }));
    frames(1);
    EXPECT_EQ(app_->java_state.status, app::java_state::JavaStatus::DownloadError);
    EXPECT_TRUE(shows(ItemKind::Label, "Error downloading Java"));
    EXPECT_FALSE(app_->config.java_paths.contains("Alpha"));
}

// An offline login for Pack waits for its nickname while Pack is deleted: the
// account is stored, but no instance gets it as its choice.
TEST_F(TaskOwnership, ALoginForADeletedInstanceStoresTheAccountOnly) {
    const VersionInfo pack = serve_instance("Pack", "pack-1");
    serve_catalogue({pack});
    write_local_instances({pack});
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    select("Pack");
    ui_.click("account_add");
    frames(1);
    ASSERT_TRUE(app_->auth_state.add_account_open);
    ui_.click(app::auth_state::auth_backend_name(shared::Language::English, 3));
    frames(1);
    ui_.click("add_and_authenticate");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Window, "auth_nickname"); }));

    prepare_deletion("Pack");
    ui_.click("Delete");
    frames(1);
    ASSERT_TRUE(app_->instance_storage.local_instances.empty());
    ASSERT_TRUE(app_->auth_state.login_task);
    ui_.type("nickname", "Alex");
    ui_.click("nickname_send");
    ASSERT_TRUE(until([this] { return !app_->auth_state.login_task; }));
    frames(1);
    EXPECT_TRUE(app_->auth_state.accounts.find_account("offline", "Alex"));
    EXPECT_FALSE(app_->config.auth_profiles.contains("Pack"));
    EXPECT_FALSE(launcher::config::runtime_config::read_config(launcher::utils::checked::app_data_dir().value()).value()
                     .auth_profiles.contains("Pack"));
    launcher::auth::account_store::wait_for_background_saves();
    EXPECT_TRUE(launcher::auth::account_store::load_account_store(app_->config).find_account("offline", "Alex"));
}

// ---- The worker pool ---------------------------------------------------------------------

TEST(WorkerPool, TwoJobsStartedTogetherRunTogetherBesideAnIdleWorker) {
    std::atomic<bool> warmed{false};
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    // Declared last: it waits for its jobs before what they use goes.
    app::background_task::Runtime runtime;
    // One worker that has done a job and waits for the next.
    runtime.spawn([&](std::stop_token) { warmed = true; });
    for (int i = 0; i < 4000 && !(warmed && runtime.idle_count() == 1); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(warmed);
    ASSERT_EQ(runtime.idle_count(), 1u);
    ASSERT_EQ(runtime.thread_count(), 1u);

    // Two tasks started back to back, each of which goes on only once the other has
    // started (as a synchronisation and a Java download, or a refresh and a catalogue
    // fetch, may each wait on a server that answers both at once).
    const auto meet = [&](std::stop_token) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        return changed.wait_for(lock, 30s, [&] { return started == 2; });
    };
    const auto on_failure = [](shared::Error) { return false; };
    app::background_task::BackgroundTask<bool> first(runtime, meet, {}, on_failure);
    app::background_task::BackgroundTask<bool> second(runtime, meet, {}, on_failure);
    for (int i = 0; i < 12000 && !(first.has_result() && second.has_result()); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(first.has_result());
    ASSERT_TRUE(second.has_result());
    EXPECT_EQ(first.take_result(), std::optional<bool>(true));
    EXPECT_EQ(second.take_result(), std::optional<bool>(true));
}

}  // namespace
