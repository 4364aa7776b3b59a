// The instance screens driven frame by frame with the recording Ui against real
// tasks and a loopback server: the catalogue and metadata states as the selector
// and the status line show them, and the synchronisation panel.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/instance_sync_state.hpp"
#include "app/manifest_state.hpp"
#include "app/metadata_state.hpp"
#include "app/new_instance_state.hpp"
#include "support/app_fixture.hpp"
#include "support/generate_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = launcher::app;
using app::instance_sync_state::InstanceSyncStatus;
using app::manifest_state::ManifestStatusKind;
using app::metadata_state::MetadataStatus;
using app::recording_ui::ItemKind;
using launcher::version::instance_storage::InstanceStatus;
using shared::version::version_manifest::VersionInfo;
using test_support::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class InstanceScreens : public test_support::PackFixture {
protected:
    // The window's frame: the top bar (with the synchronisation button), then the
    // main panel.
    void panel() {
        app::launcher_app::show_top_bar(*app_, ui_, context_);
        app::launcher_app::show_main_panel(*app_, ui_, context_);
    }

    bool until(const std::function<bool()>& done) { return frames_until([this] { panel(); }, done); }
    bool shows(ItemKind kind, std::string_view text) const { return find(kind, text) != nullptr; }
    const app::recording_ui::Item* selector() const { return find(ItemKind::Combo, "instance_selector"); }
    // The lines of the open instance selector.
    std::vector<const app::recording_ui::Item*> selector_lines() const {
        std::vector<const app::recording_ui::Item*> lines;
        const auto& items = ui_.items();
        for (const auto& item : items) {
            if (item.parent >= 0 && items[static_cast<std::size_t>(item.parent)].id == "instance_selector") {
                lines.push_back(&item);
            }
        }
        return lines;
    }
    // A local instance list on disk, read when the launcher state is built.
    void write_local_instances(const std::vector<VersionInfo>& entries) {
        launcher::version::instance_storage::InstanceStorage storage;
        for (const auto& e : entries) launcher::version::instance_storage::add_local_instance(storage, e, config_);
    }
    bool settled() const {
        return !app_->manifest_state.task && !app_->metadata_state.task && !app_->instance_sync_state.task;
    }

    test_support::LogCapture log_;
};

TEST_F(InstanceScreens, BeforeAnyFetchTheLineReadsNoMetadata) {
    server_.on("/version_manifest.json", Reply::status_only(523));
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_TRUE(shows(ItemKind::Label, "No metadata"));
    ASSERT_TRUE(selector());
    EXPECT_EQ(selector()->text, "Select instance:");
    EXPECT_EQ(selector()->color, app::ui::argb(0xFFFFFFE0));
    // With nothing known the open list holds only the note.
    ASSERT_EQ(selector_lines().size(), 1u);
    EXPECT_EQ(selector_lines()[0]->text, "No instances fetched");
}

TEST_F(InstanceScreens, ALoneCatalogueInstanceIsSelectedLoadedAndSynchronised) {
    start();
    ASSERT_TRUE(until([this] { return app_->metadata_state.status == MetadataStatus::Loaded; }));
    EXPECT_EQ(app_->config.selected_instance_name, "Pack");
    EXPECT_THAT(test_support::read_file(config_file()), HasSubstr(R"("selected_instance_name": "Pack")"));
    frame([this] { panel(); });
    EXPECT_EQ(selector()->text, "Pack");
    EXPECT_EQ(selector()->color, std::nullopt);
    // In the catalogue but not local: listed in italics.
    const auto* line = find(ItemKind::Selectable, "Pack");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->style, app::ui::TextStyle::Italic);
    EXPECT_TRUE(shows(ItemKind::Label, "Instance not synced"));
    EXPECT_EQ(find(ItemKind::Label, "Instance not synced")->color, app::ui::rgb(255, 255, 224));

    ui_.click("Sync instance");
    frame([this] { panel(); });
    ASSERT_TRUE(app_->instance_sync_state.task);
    frame([this] { panel(); });
    EXPECT_TRUE(shows(ItemKind::Window, "Instance sync progress"));
    EXPECT_FALSE(find(ItemKind::Button, "Sync instance")->enabled);
    ASSERT_TRUE(until([this] { return settled(); }));
    frame([this] { panel(); });
    EXPECT_TRUE(shows(ItemKind::Label, "Instance up-to-date"));
    EXPECT_EQ(find(ItemKind::Label, "Instance up-to-date")->color, std::nullopt);
    EXPECT_FALSE(shows(ItemKind::Window, "Instance sync progress"));
    EXPECT_EQ(test_support::read_file(data_dir() / "versions" / "test-1.0" / "test-1.0.jar"), jar_);
    ASSERT_EQ(app_->instance_storage.local_instances.size(), 1u);
    EXPECT_EQ(app_->instance_storage.local_instances[0].status, InstanceStatus::UpToDate);

    // Up to date: the button opens the window, where a forced synchronisation starts.
    ui_.click("Sync instance");
    frame([this] { panel(); });
    EXPECT_TRUE(app_->instance_sync_state.window_open);
    EXPECT_FALSE(app_->instance_sync_state.task);
    ui_.set_check("Overwrite optional files", true);
    ui_.click("Sync instance");  // the top bar's is disabled now; the window's takes it
    frame([this] { panel(); });
    EXPECT_TRUE(app_->instance_sync_state.task);
    EXPECT_FALSE(app_->instance_sync_state.window_open);
    EXPECT_TRUE(app_->instance_sync_state.force_overwrite);
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::Synced);
}

TEST_F(InstanceScreens, AFailedSynchronisationIsShownAndLogged) {
    server_.on("/client.jar", Reply::status_only(500));
    start();
    ASSERT_TRUE(until([this] { return app_->metadata_state.status == MetadataStatus::Loaded; }));
    ui_.click("Sync instance");
    ASSERT_TRUE(until([this] { return settled() && shows(ItemKind::Label, "Error syncing instance"); }));
    EXPECT_EQ(find(ItemKind::Label, "Error syncing instance")->color, app::ui::rgb(255, 0, 0));
    EXPECT_EQ(test_support::count_of(log_.text(), "ERROR - Error syncing instance:\n"), 1u);
    EXPECT_TRUE(app_->instance_storage.local_instances.empty());
}

TEST_F(InstanceScreens, ACancelledSynchronisationReturnsToNotSynced) {
    // The jar never comes: the download is still running when it is cancelled.
    server_.on("/client.jar", Reply{.body = jar_, .hold_for_gate = true});
    start();
    ASSERT_TRUE(until([this] { return app_->metadata_state.status == MetadataStatus::Loaded; }));
    ui_.click("Sync instance");
    ASSERT_TRUE(until([this] { return server_.count("/client.jar") > 0; }));
    ui_.click("Cancel download");
    ASSERT_TRUE(until([this] { return settled(); }));
    frame([this] { panel(); });
    EXPECT_TRUE(shows(ItemKind::Label, "Instance not synced"));
    EXPECT_FALSE(shows(ItemKind::Window, "Instance sync progress"));
    EXPECT_FALSE(fs::exists(data_dir() / "versions" / "test-1.0" / "test-1.0.jar"));
    EXPECT_THAT(log_.text(), Not(HasSubstr("Error syncing instance")));
}

TEST_F(InstanceScreens, CatalogueFailuresShowBesideTheSelectedLocalInstance) {
    // A selected local instance whose documents lie on disk.
    test_support::write_file(data_dir() / "versions" / "test-1.0" / "test-1.0.json", document_);
    write_local_instances({entry_});
    config_.selected_instance_name = "Pack";
    struct Case {
        Reply reply;
        std::string face;
        app::ui::Color dark;
        app::ui::Color light;
    };
    const Case cases[] = {
        {Reply::status_only(523), "Pack (Offline)", app::ui::argb(0xFFFFFF00), app::ui::argb(0xFF808000)},
        {Reply::status_only(404), "Pack (Error fetching)", app::ui::argb(0xFFFF0000), app::ui::argb(0xFF800000)},
    };
    for (const Case& c : cases) {
        // The launcher of the case before is gone before this one's fetch starts: its
        // ending waits for its tasks (a Java check among them), which on a loaded machine
        // could outlast the delay below and let the fetch end before the first frame.
        app_.reset();
        // The reply waits until the first frame has seen the fetch running.
        server_.close_gate();
        server_.on("/version_manifest.json", Reply{.status = c.reply.status, .hold_for_gate = true});
        start();
        frame([this] { panel(); });
        EXPECT_EQ(selector()->text, "Pack (Fetching...)");
        EXPECT_EQ(selector()->color, app::ui::argb(0xFFADD8E6));
        server_.open_gate();
        // The failed fetch still loads the selected local instance.
        ASSERT_TRUE(until([this] { return settled() && app_->metadata_state.status != MetadataStatus::NotLoaded; }));
        frame([this] { panel(); });
        EXPECT_EQ(selector()->text, c.face);
        EXPECT_EQ(selector()->color, c.dark);
        EXPECT_EQ(app_->metadata_state.status, MetadataStatus::Loaded);
        // Not confirmed by a fetched catalogue: never up to date.
        EXPECT_TRUE(shows(ItemKind::Label, "Instance not synced"));
        ui_.set_dark_mode(false);
        frame([this] { panel(); });
        EXPECT_EQ(selector()->color, c.light);
        ui_.set_dark_mode(true);
    }
}

TEST_F(InstanceScreens, AFailedFetchKeepsTheEarlierCatalogue) {
    start();
    ASSERT_TRUE(until([this] { return settled(); }));
    server_.on("/version_manifest.json", Reply::status_only(500));
    app::manifest_state::start_manifest_fetch(app_->manifest_state, *app_->runtime, context_);
    ASSERT_TRUE(until([this] { return settled(); }));
    frame([this] { panel(); });
    EXPECT_EQ(app_->manifest_state.status.kind, ManifestStatusKind::Error);
    EXPECT_EQ(selector()->text, "Pack (Error fetching)");
    ASSERT_EQ(selector_lines().size(), 1u);
    EXPECT_EQ(selector_lines()[0]->text, "Pack");
}

TEST_F(InstanceScreens, ARefreshAppliesOnlyTheNewFetch) {
    server_.on("/version_manifest.json",
               std::vector<Reply>{Reply{.status = 404, .hold_for_gate = true}, Reply::ok(R"({"versions":[]})")});
    start();  // its fetch is the slow one, whose reply waits until the test is over
    ASSERT_TRUE(until([this] { return server_.count("/version_manifest.json") == 1; }));
    app::manifest_state::start_manifest_fetch(app_->manifest_state, *app_->runtime, context_);
    EXPECT_EQ(app_->manifest_state.status.kind, ManifestStatusKind::Fetching);
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_EQ(app_->manifest_state.status.kind, ManifestStatusKind::Fetched);
    EXPECT_THAT(log_.text(), Not(HasSubstr("Error fetching version manifest")));
}

TEST_F(InstanceScreens, MetadataLinesFollowTheFetch) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(test_support::refused_port());
    VersionInfo offline = entry_;
    offline.url = dead + "/v/test-1.0.json";
    write_local_instances({offline});
    server_.on("/version_manifest.json", Reply::ok(R"({"versions":[]})"));
    start();
    ui_.click("Pack");
    frame([this] { panel(); });
    EXPECT_EQ(app_->config.selected_instance_name, "Pack");
    frame([this] { panel(); });
    EXPECT_EQ(shows(ItemKind::Label, "Getting metadata..."), app_->metadata_state.task.has_value());
    ASSERT_TRUE(until([this] { return settled(); }));
    frame([this] { panel(); });
    EXPECT_EQ(app_->metadata_state.status, MetadataStatus::LocalOffline);
    EXPECT_TRUE(shows(ItemKind::Label, "Local metadata (offline)"));
    EXPECT_EQ(find(ItemKind::Label, "Local metadata (offline)")->color, app::ui::rgb(255, 255, 0));
    // Nothing to synchronise without metadata.
    EXPECT_FALSE(find(ItemKind::Button, "Sync instance")->enabled);
    // Choosing the selected instance again starts nothing.
    ui_.click("Pack");
    frame([this] { panel(); });
    EXPECT_FALSE(app_->metadata_state.task);
}

TEST_F(InstanceScreens, AResultLandsUnderTheInstanceItWasStartedFor) {
    VersionInfo slow = entry_;
    slow.name = "Slow";
    slow.url = server_.url("/v/slow.json");
    server_.on("/v/slow.json", Reply{.body = document_, .hold_for_gate = true});
    write_local_instances({slow, entry_});
    server_.on("/version_manifest.json", Reply::ok(R"({"versions":[]})"));
    start();
    ui_.click("Slow");
    frame([this] { panel(); });
    ASSERT_TRUE(until([this] { return server_.count("/v/slow.json") > 0; }));
    ui_.click("Pack");
    frame([this] { panel(); });
    // The slow document arrives once the selection has moved on.
    server_.open_gate();
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_EQ(app_->config.selected_instance_name, "Pack");
    EXPECT_TRUE(app_->metadata_state.metadata.contains("Pack"));
    EXPECT_FALSE(app_->metadata_state.metadata.contains("Slow"));
}

}  // namespace
