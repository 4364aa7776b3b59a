// The player's actions with the folder or file each needs blocked, driven frame by
// frame with the recording Ui against real tasks and a loopback server: each failure
// is shown or logged as the action's own, and the window goes on.
//
// The tests run as root, whom read-only modes do not stop: a folder is blocked by a
// file of its name, and "config.json" by a folder of its name.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/instance_sync_state.hpp"
#include "app/manifest_state.hpp"
#include "app/metadata_state.hpp"
#include "auth/account_store.hpp"
#include "support/app_fixture.hpp"
#include "support/generate_fixtures.hpp"
#include "version/instance_storage.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = launcher::app;
using app::instance_sync_state::InstanceSyncStatus;
using app::metadata_state::MetadataStatus;
using app::recording_ui::ItemKind;
using ::testing::HasSubstr;

class BlockedFolders;

struct Case {
    const char* name;
    // Before the launcher state is built.
    std::function<void(BlockedFolders&)> block;
    // The player's action, from the first frame on.
    std::function<void(BlockedFolders&)> act;
    // What the log holds afterwards.
    std::vector<std::string> logged;
    // A line of the window that says so, when the action has one.
    std::string shown;
    // The window that shows it: the main window when empty.
    std::string shown_in;
};

class BlockedFolders : public test_support::PackFixture, public ::testing::WithParamInterface<Case> {
public:
    void panel() {
        app::launcher_app::show_top_bar(*app_, ui_, context_);
        app::launcher_app::show_main_panel(*app_, ui_, context_);
    }
    bool until(const std::function<bool()>& done) {
        return frames_until([this] { panel(); }, done);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame([this] { panel(); });
    }
    bool settled() const {
        return !app_->manifest_state.task && !app_->metadata_state.task && !app_->instance_sync_state.task;
    }
    bool metadata_taken() const {
        return !app_->metadata_state.task && app_->metadata_state.status != MetadataStatus::NotLoaded;
    }

    // Whether a label `text` is drawn in the window `window` (the main one: in none).
    bool shown_in(std::string_view text, std::string_view window) const {
        const auto& items = ui_.items();
        for (const auto& item : items) {
            if (item.kind != ItemKind::Label || item.text != text) continue;
            std::string_view enclosing;
            for (int at = item.parent; at >= 0 && enclosing.empty();
                 at = items[static_cast<std::size_t>(at)].parent) {
                if (items[static_cast<std::size_t>(at)].kind == ItemKind::Window)
                    enclosing = items[static_cast<std::size_t>(at)].id;
            }
            if (enclosing == window) return true;
        }
        return false;
    }

    // A file where a folder is needed.
    void file_in_place_of(const fs::path& folder) {
        test_support::write_file(folder, "a file, not a folder");
    }

    void wait_for_metadata() {
        ASSERT_TRUE(until([this] { return settled() && metadata_taken(); }));
    }

    void synchronise() {
        wait_for_metadata();
        ASSERT_EQ(app_->metadata_state.status, MetadataStatus::Loaded);
        ASSERT_EQ(app_->instance_sync_state.status, InstanceSyncStatus::NotSynced);
        ui_.click("Sync instance");
        frame([this] { panel(); });
        // A blocked folder fails the synchronisation at once: its outcome can be taken
        // in the frame that started it.
        ASSERT_TRUE(app_->instance_sync_state.task ||
                    app_->instance_sync_state.status != InstanceSyncStatus::NotSynced);
        ASSERT_TRUE(until([this] { return settled(); }));
    }

    // "Pack" synchronised once: in the local list, its folder in place.
    void synchronised_before() {
        launcher::version::instance_storage::InstanceStorage storage;
        launcher::version::instance_storage::add_local_instance(storage, entry_, config_);
        storage.local_instances.back().status = launcher::version::instance_storage::InstanceStatus::UpToDate;
        launcher::version::instance_storage::save_local_instances(storage, config_);
    }

    void delete_pack() {
        wait_for_metadata();
        ui_.click("-");
        ui_.click("Pack");
        ui_.set_check("I understand that this action is irreversible", true);
        frames(2);
        ui_.click("Delete");
        frames(1);
    }

    test_support::LogCapture log_;

public:
    static std::vector<Case> cases();
};

TEST_P(BlockedFolders, TheFailureIsTheActionsAndTheWindowGoesOn) {
    const Case& c = GetParam();
    c.block(*this);
    start();
    c.act(*this);
    if (HasFatalFailure()) return;
    frames(2);
    launcher::auth::account_store::wait_for_background_saves();

    const std::string log = log_.text();
    for (const std::string& line : c.logged) EXPECT_THAT(log, HasSubstr(line));
    if (!c.shown.empty()) {
        EXPECT_TRUE(shown_in(c.shown, c.shown_in)) << c.shown << " in " << c.shown_in;
    }

    // The window goes on: its controls answer, and a new catalogue fetch comes back.
    ASSERT_TRUE(find(ItemKind::Combo, "instance_selector"));
    ui_.click("refresh");
    frames(1);
    ASSERT_TRUE(until([this] { return settled(); }));
    EXPECT_EQ(app_->manifest_state.status.kind, app::manifest_state::ManifestStatusKind::Fetched);
}

std::vector<Case> BlockedFolders::cases() {
    const auto sync_with_file_at = [](std::string folder) {
        return [folder](BlockedFolders& t) { t.file_in_place_of(t.data_dir() / folder); };
    };
    const auto synchronise = [](BlockedFolders& t) { t.synchronise(); };
    // A folder where "config.json" is written.
    const auto config_file_blocked = [](BlockedFolders& t) {
        fs::create_directories(t.config_file() / "kept");
    };
    const std::vector<std::string> save_logged = {
        "ERROR - Failed to save settings:\nFailed to write config file", "os error"};
    const std::string save_failure =
        "Could not save the settings: the change holds until the launcher closes";
    const std::vector<std::string> sync_failure = {
        "ERROR - Error syncing instance:\nFailed to create directory", "os error"};
    return {
        {"sync_natives", sync_with_file_at("natives"), synchronise, sync_failure, "Error syncing instance",
         ""},
        {"sync_natives_of_the_version", sync_with_file_at("natives/test-1.0"), synchronise, sync_failure,
         "Error syncing instance", ""},
        {"sync_libraries", sync_with_file_at("libraries"), synchronise, sync_failure,
         "Error syncing instance", ""},
        {"sync_instances", sync_with_file_at("instances"), synchronise, sync_failure,
         "Error syncing instance", ""},
        {"metadata_versions",
         [](BlockedFolders& t) { t.file_in_place_of(t.data_dir() / "versions"); },
         [](BlockedFolders& t) { t.wait_for_metadata(); },
         {"ERROR - Error getting metadata:\nFailed to create directory", "os error"},
         "Error getting metadata",
         ""},
        {"settings_save_config_file", config_file_blocked,
         [](BlockedFolders& t) {
             // The catalogue's own choice saves, then the player's choice of language.
             t.wait_for_metadata();
             ASSERT_EQ(t.app_->config.selected_instance_name, "Pack");
             t.ui_.click("Русский");
             t.frames(1);
             ASSERT_EQ(t.app_->config.lang, shared::Language::Russian);
             // What was there stays.
             EXPECT_TRUE(fs::is_directory(t.config_file() / "kept"));
         },
         save_logged, "Не удалось сохранить настройки: изменение действует до закрытия", ""},
        {"settings_window_config_file", config_file_blocked,
         [](BlockedFolders& t) {
             t.wait_for_metadata();
             t.ui_.click("launcher_settings");
             t.frames(1);
             t.ui_.set_check("Hide launcher after launch", false);
             t.frames(1);
             ASSERT_FALSE(t.app_->config.hide_launcher_after_launch);
         },
         save_logged, save_failure, "launcher_settings"},
        {"instance_settings_config_file", config_file_blocked,
         [](BlockedFolders& t) {
             t.wait_for_metadata();
             t.ui_.click("open_instance_settings");
             t.frames(1);
             t.ui_.set_slider("memory", 0.0);
             t.frames(1);
             ASSERT_EQ(t.app_->config.xmx.at("Pack"), "512M");
         },
         save_logged, save_failure, "instance_settings"},
        {"data_dir_setting",
         [](BlockedFolders& t) {
             t.file_in_place_of(t.home_.path() / "taken");
             t.config_.data_dir = (t.home_.path() / "taken" / "data").string();
         },
         [](BlockedFolders& t) { t.wait_for_metadata(); },
         {"WARN - Accounts could not be loaded: Failed to create launcher directory",
          "ERROR - Failed to load instance list: Failed to create launcher directory",
          "ERROR - Error getting metadata:\nFailed to create launcher directory"},
         "Error getting metadata",
         ""},
        {"deletion_instances",
         [](BlockedFolders& t) {
             t.synchronised_before();
             t.file_in_place_of(t.data_dir() / "instances");
         },
         [](BlockedFolders& t) {
             t.delete_pack();
             EXPECT_TRUE(t.app_->instance_storage.local_instances.empty());
         },
         {"ERROR - Error moving instance directory:\nFailed to create directory"},
         "",
         ""},
    };
}

// A save writes the whole record: once one succeeds, from whichever window, no
// window goes on saying that its change holds only until closing.
TEST_F(BlockedFolders, ALaterSuccessfulSaveClearsEveryWindowsFailure) {
    fs::create_directories(config_file() / "kept");
    start();
    wait_for_metadata();
    ui_.click("launcher_settings");
    frames(1);
    ui_.set_check("Hide launcher after launch", false);
    frames(1);
    const std::string failure = "Could not save the settings: the change holds until the launcher closes";
    ASSERT_TRUE(shown_in(failure, "launcher_settings"));

    fs::remove_all(config_file());
    ui_.click("Русский");
    frames(2);
    ASSERT_EQ(launcher::config::runtime_config::read_config(config_file().parent_path()).value().lang,
              shared::Language::Russian);
    for (const char* window : {"launcher_settings", ""}) {
        EXPECT_FALSE(shown_in("Не удалось сохранить настройки: изменение действует до закрытия", window)) << window;
    }
}

INSTANTIATE_TEST_SUITE_P(PlayersActions, BlockedFolders, ::testing::ValuesIn(BlockedFolders::cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
