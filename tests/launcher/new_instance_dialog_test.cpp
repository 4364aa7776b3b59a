// The new-instance and delete-instance dialogs of the instance row, driven frame by
// frame with the recording Ui through the real main panel, against the public
// catalogues served on a loopback server.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "app/new_instance_state.hpp"
#include "support/app_fixture.hpp"
#include "support/generate_fixtures.hpp"
#include "support/sha1.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = launcher::app;
namespace nis = app::new_instance_state;
using app::recording_ui::ItemKind;
using launcher::version::instance_storage::InstanceStatus;
using shared::version::version_manifest::VersionInfo;
using test_support::Reply;
using test_support::sha1_hex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The body served for the Fabric profile request; its id and inheritsFrom are what the Fabric
// creation test expects as the created instance's id and its single parent.
const std::string fabric_profile = R"({"id":"fabric-loader-0.15.11-1.20.1","inheritsFrom":"1.20.1",)"
                                   R"("mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient","libraries":[]})";

// Before start() runs, the fixture registers a reply for each catalogue path on the loopback
// server and stores one local instance named "Local". Each test then draws frames through the real
// main panel and reads the recorded items or the app's dialog state.
class NewInstanceDialog : public test_support::AppFixture {
protected:
    NewInstanceDialog() {
        server_.on("/v1/1.20.1.json", Reply::ok(game_doc_));
        // The 1.20.1 entry carries the digest of game_doc_, which the vanilla test then finds on
        // the created instance. The 1.21 entry's digest is of "x", and no reply is registered for
        // its document.
        server_.on("/mc/game/version_manifest_v2.json",
                   Reply::ok(fmt::format(R"({{"versions":[{{"id":"1.21","url":"{}","sha1":"{}"}},)"
                                         R"({{"id":"1.20.1","url":"{}","sha1":"{}"}}]}})",
                                         server_.url("/v1/1.21.json"), sha1_hex("x"), server_.url("/v1/1.20.1.json"),
                                         sha1_hex(game_doc_))));
        // Forge lists three versions for 1.20.1, with 47.2.0 promoted as recommended and 47.3.0 as
        // latest; ForgeOffersItsPromotions expects these labels and the recommended one as the
        // default.
        server_.on("/net/minecraftforge/forge/maven-metadata.json",
                   Reply::ok(R"({"1.20.1":["1.20.1-47.1.0","1.20.1-47.2.0","1.20.1-47.3.0"]})"));
        server_.on("/net/minecraftforge/forge/promotions_slim.json",
                   Reply::ok(R"({"promos":{"1.20.1-recommended":"47.2.0","1.20.1-latest":"47.3.0"}})"));
        // NeoForge offers only 20.1.5, which is enough for NeoForge to appear in the loader list
        // for 1.20.1 and not for 1.21.
        server_.on("/releases/net/neoforged/neoforge/maven-metadata.xml",
                   Reply::ok("<metadata><versioning><versions><version>20.1.5</version></versions></versioning>"
                             "</metadata>"));
        // The first loader the service lists, 0.15.11, is what the dialog picks by default for
        // Fabric.
        server_.on("/v2/versions/loader/1.20.1",
                   Reply::ok(R"([{"loader":{"version":"0.15.11"}},{"loader":{"version":"0.14.0"}}])"));
        // An empty list for 1.21 keeps Fabric out of that game version's loader choices.
        server_.on("/v2/versions/loader/1.21", Reply::ok("[]"));
        // The profile path is built from both the loader version and the game version; creating
        // the Fabric instance fetches this body.
        server_.on("/v2/versions/loader/1.20.1/0.15.11/profile/json", Reply::ok(fabric_profile));
        VersionInfo remote;
        remote.id = "remote";
        remote.name = "Pack";
        // The remote catalogue's names "Pack" and "Other" count as taken, so NameRules expects
        // "Pack" in any case to show the exists note.
        server_.on("/version_manifest.json",
                   Reply::ok(R"({"versions":[{"id":"remote","url":"u","sha1":"s","name":"Pack",)"
                             R"("extra_metadata_url":null,"extra_metadata_sha1":null},)"
                             R"({"id":"other","url":"u","sha1":"s","name":"Other","extra_metadata_url":null,)"
                             R"("extra_metadata_sha1":null}]})"));
        VersionInfo local;
        local.id = "local";
        local.name = "Local";
        // add_local_instance writes through config_, so the record outlives this throwaway storage
        // object; later loads from config_ find "Local" first in the list.
        launcher::version::instance_storage::InstanceStorage storage;
        launcher::version::instance_storage::add_local_instance(storage, local, config_);
    }

    // Draws one frame of the main panel into the recording Ui; every step of a test advances by
    // calling this.
    void panel() { app::launcher_app::show_main_panel(*app_, ui_, context_); }
    // Keeps drawing frames until done holds and reports whether it did, so callers assert on it
    // instead of waiting a fixed number of frames.
    bool until(const std::function<bool()>& done) { return frames_until([this] { panel(); }, done); }
    bool shows(ItemKind kind, std::string_view text) const { return find(kind, text) != nullptr; }
    // Gives tests direct access to the app's dialog state, where tasks, errors and open flags can
    // be checked without going through the recorded items.
    nis::NewInstanceState& dialog() { return app_->new_instance_state; }

    // Opens the dialog and chooses a game version, waiting for its lists.
    void open_with(std::string_view game_version, std::string name) {
        ui_.click("+");
        ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "game_version"); }));
        ui_.type("new_instance_name", std::move(name));
        ui_.click(std::string(game_version));
        ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "loader"); }));
    }

    // In-class initializers run before the constructor body, so game_doc_ is ready when the
    // constructor serves it and hashes it.
    const std::string game_doc_ = test_support::game_document("1.20.1");
    // Captures the log so tests can count how many times an error line was written.
    test_support::LogCapture log_;
};

TEST_F(NewInstanceDialog, CreatesAFabricInstanceThatJoinsTheListUnselected) {
    start();
    open_with("1.20.1", "My Pack");
    EXPECT_EQ(find(ItemKind::Combo, "loader")->text, "Vanilla");
    // Vanilla, then the loaders that list versions for 1.20.1.
    const auto loader_lines = [this] {
        std::vector<std::string> lines;
        const auto& items = ui_.items();
        for (const auto& item : items) {
            if (item.parent >= 0 && items[static_cast<std::size_t>(item.parent)].id == "loader") lines.push_back(item.text);
        }
        return lines;
    };
    EXPECT_THAT(loader_lines(), ElementsAre("Vanilla", "Fabric", "Forge", "NeoForge"));
    ui_.click("Fabric");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "loader_version"); }));
    // With Fabric chosen, the default is the first entry of the service's list.
    EXPECT_EQ(find(ItemKind::Combo, "loader_version")->text, "0.15.11");
    ui_.click("Create instance");
    // Creation runs as a task; the dialog closes only after the task has finished.
    ASSERT_TRUE(until([this] { return !dialog().create_task && !dialog().new_dialog_open; }));
    ASSERT_EQ(app_->instance_storage.local_instances.size(), 2u);
    const auto& created = app_->instance_storage.local_instances.back();
    // An Outdated instance keeps its folder when deleted, as AnOutdatedInstanceLeavesItsFolder
    // shows.
    EXPECT_EQ(created.status, InstanceStatus::Outdated);
    EXPECT_EQ(created.version_info.name, "My Pack");
    // The id comes from the Fabric profile, while the typed name is stored in name.
    EXPECT_EQ(created.version_info.id, "fabric-loader-0.15.11-1.20.1");
    ASSERT_EQ(created.version_info.inherits_from.size(), 1u);
    EXPECT_EQ(created.version_info.inherits_from[0].id, "1.20.1");
    // Creating an instance does not select it.
    EXPECT_EQ(app_->config.selected_instance_name, std::nullopt);
    EXPECT_EQ(dialog().create_error, nis::CreateError::NoError);
    // The list on disk holds it too.
    EXPECT_EQ(launcher::version::instance_storage::load_local_instances(app_->config).local_instances.size(), 2u);
}

TEST_F(NewInstanceDialog, CreatesAVanillaInstance) {
    start();
    open_with("1.20.1", "Plain");
    ui_.click("Create instance");
    ASSERT_TRUE(until([this] { return !dialog().create_task && !dialog().new_dialog_open; }));
    const auto& created = app_->instance_storage.local_instances.back();
    EXPECT_EQ(created.version_info.id, "1.20.1");
    // A vanilla instance takes its id and sha1 from the game manifest entry, and its extra file is
    // named after the instance name, not the id.
    EXPECT_EQ(created.version_info.sha1, sha1_hex(game_doc_));
    EXPECT_TRUE(created.version_info.inherits_from.empty());
    EXPECT_TRUE(fs::exists(data_dir() / "versions_extra" / "Plain.json"));
}

TEST_F(NewInstanceDialog, NameRules) {
    start();
    open_with("1.20.1", "");
    struct Case {
        std::string name;
        bool button;
        bool exists_note;
    };
    // "Local" is a local instance and "Pack" a remote catalogue name, and both show the exists
    // note. Path separators, "..", and a drive-style "C:" hide the button without that note.
    // "Locals" only shares a prefix, so it is allowed.
    const Case cases[] = {
        {"", false, false},      {"New", true, false},   {"Local", false, true}, {"Pack", false, true},
        {"a/b", false, false},   {"a\\b", false, false}, {"..", false, false},   {"C:x", false, false},
        // A file system that ignores case would give these the folder of the known one.
        {"local", false, true},  {"pack", false, true},  {"PACK", false, true},  {"Locals", true, false},
    };
    for (const Case& c : cases) {
        ui_.type("new_instance_name", c.name);
        // Two frames are drawn after each typed name, as elsewhere after input, before the items
        // are read.
        frame([this] { panel(); });
        frame([this] { panel(); });
        EXPECT_EQ(shows(ItemKind::Button, "Create instance"), c.button) << c.name;
        EXPECT_EQ(shows(ItemKind::Label, "Instance name already exists"), c.exists_note) << c.name;
    }
}

TEST_F(NewInstanceDialog, ForgeOffersItsPromotions) {
    start();
    open_with("1.20.1", "Forged");
    ui_.click("Forge");
    frame([this] { panel(); });
    frame([this] { panel(); });
    // The recommended promotion wins over the newer latest one as the default.
    EXPECT_EQ(find(ItemKind::Combo, "loader_version")->text, "47.2.0");
    EXPECT_TRUE(shows(ItemKind::Selectable, "47.2.0 (recommended)"));
    EXPECT_TRUE(shows(ItemKind::Selectable, "47.3.0 (latest)"));
    EXPECT_TRUE(shows(ItemKind::Selectable, "47.1.0"));
    // A game version without Forge or NeoForge versions, and an empty Fabric list.
    ui_.click("1.21");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "loader"); }));
    EXPECT_EQ(find(ItemKind::Combo, "loader")->text, "Vanilla");
    EXPECT_EQ(dialog().loader_version, "");
    // 1.21 has no Forge entries and an empty Fabric list, so neither is offered; NeoForge's only
    // version is for 1.20.1, so it is not offered either.
    EXPECT_FALSE(shows(ItemKind::Selectable, "Forge"));
    EXPECT_FALSE(shows(ItemKind::Selectable, "Fabric"));
}

TEST_F(NewInstanceDialog, OfflineCataloguesOfferRetry) {
    // The app reads services_ during start(), so the URL must be changed first; it points at the
    // port from refused_port, and the test expects the "No connection" label.
    services_.endpoints.game_versions_url =
        "http://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/mc/game/version_manifest_v2.json";
    start();
    ui_.click("+");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Label, "No connection to metadata server"); }));
    EXPECT_TRUE(shows(ItemKind::Button, "Retry"));
    EXPECT_FALSE(shows(ItemKind::Combo, "game_version"));
    // A connection failure shows its message without writing the error line that a broken
    // catalogue logs.
    EXPECT_THAT(log_.text(), Not(HasSubstr("Error getting metadata")));
    // Retry keeps the message until the new result arrives.
    dialog().sources.game_versions_url = server_.url("/mc/game/version_manifest_v2.json");
    ui_.click("Retry");
    frame([this] { panel(); });
    // One frame after Retry the fetch is already running, while the old message stays until the
    // fetch ends.
    EXPECT_TRUE(dialog().catalogue_task);
    ASSERT_TRUE(until([this] { return shows(ItemKind::Combo, "game_version"); }));
}

TEST_F(NewInstanceDialog, ABrokenCatalogueIsAnErrorOnce) {
    // The promotions body does not decode, and that one broken source fails the whole catalogue
    // fetch.
    server_.on("/net/minecraftforge/forge/promotions_slim.json", Reply::ok("<html>maintenance</html>"));
    start();
    ui_.click("+");
    ASSERT_TRUE(until([this] { return shows(ItemKind::Label, "Error fetching metadata"); }));
    // The failure is logged once, although many frames are drawn while waiting.
    EXPECT_EQ(test_support::count_of(log_.text(), "ERROR - Error getting metadata:\n"), 1u);
}

TEST_F(NewInstanceDialog, ACreationCanBeCancelledAndAFailureWithoutConnectionIsShown) {
    start();
    open_with("1.20.1", "Lost");
    // A server that keeps the creation waiting until it is cancelled.
    server_.on("/v1/1.20.1.json", std::vector<Reply>{Reply{.body = game_doc_, .head_delay = std::chrono::seconds(10)},
                                                     Reply::status_only(523)});
    ui_.click("Create instance");
    // Waits until the server has seen the first request, so the creation is in flight when Cancel
    // is clicked.
    ASSERT_TRUE(until([this] { return server_.count("/v1/1.20.1.json") == 1; }));
    EXPECT_TRUE(shows(ItemKind::Label, "Creating instance..."));
    EXPECT_FALSE(shows(ItemKind::Button, "Create instance"));
    ui_.click("Cancel");
    frame([this] { panel(); });
    frame([this] { panel(); });
    EXPECT_FALSE(shows(ItemKind::Label, "Creating instance..."));
    EXPECT_TRUE(shows(ItemKind::Button, "Create instance"));
    // Cancelling must not be recorded as a creation error.
    EXPECT_EQ(dialog().create_error, nis::CreateError::NoError);

    ui_.click("Create instance");
    // The second attempt gets the bare status, which the test expects to be reported as
    // NoConnection. The dialog stays open and one error line is logged.
    ASSERT_TRUE(until([this] { return !dialog().create_task && dialog().create_error != nis::CreateError::NoError; }));
    frame([this] { panel(); });
    EXPECT_EQ(dialog().create_error, nis::CreateError::NoConnection);
    EXPECT_TRUE(shows(ItemKind::Label, "Error generating instance: no connection"));
    EXPECT_TRUE(dialog().new_dialog_open);
    EXPECT_EQ(test_support::count_of(log_.text(), "ERROR - Error creating instance:\n"), 1u);
}

// ---- Deletion -----------------------------------------------------------------------

class DeleteInstance : public NewInstanceDialog {
protected:
    // The base constructor has already stored "Local", so loading from config_ and adding gives
    // Local, Kept, Synced in that order.
    DeleteInstance() {
        VersionInfo kept;
        kept.id = "kept";
        kept.name = "Kept";
        VersionInfo synced;
        synced.id = "synced";
        synced.name = "Synced";
        launcher::version::instance_storage::InstanceStorage storage =
            launcher::version::instance_storage::load_local_instances(config_);
        launcher::version::instance_storage::add_local_instance(storage, kept, config_);
        launcher::version::instance_storage::add_local_instance(storage, synced, config_);
        // Marking Synced UpToDate after adding it only takes effect on disk through the save that
        // follows.
        storage.local_instances.back().status = InstanceStatus::UpToDate;
        launcher::version::instance_storage::save_local_instances(storage, config_);
        // Each instance gets a file in its folder, so the tests can see which folders deletion
        // removes.
        test_support::write_file(data_dir() / "instances" / "Synced" / "options.txt", "x");
        test_support::write_file(data_dir() / "instances" / "Local" / "notes.txt", "mine");
        // Kept is selected while Synced gets an auth profile and a Java path, so the tests can see
        // which config entries deletion clears.
        config_.selected_instance_name = "Kept";
        config_.auth_profiles["Synced"] = {"offline", "Steve"};
        config_.java_paths["Synced"] = "/usr/bin/java";
    }
};

TEST_F(DeleteInstance, NeedsAChoiceAndTheConfirmation) {
    start();
    ui_.click("-");
    frame([this] { panel(); });
    frame([this] { panel(); });
    EXPECT_EQ(find(ItemKind::Combo, "delete_selection")->text, "Not selected");
    // Delete stays disabled until both a choice is made and the box is ticked; the box alone is
    // not enough.
    EXPECT_FALSE(find(ItemKind::Button, "Delete")->enabled);
    ui_.set_check("I understand that this action is irreversible", true);
    frame([this] { panel(); });
    EXPECT_FALSE(find(ItemKind::Button, "Delete")->enabled);
    ui_.set_check("I understand that this action is irreversible", false);
    ui_.click("Synced");  // the selector draws later in the row: the dialog's line comes first
    frame([this] { panel(); });
    EXPECT_EQ(dialog().delete_selection, "Synced");
    // The choice alone, with the box unticked again, is not enough either.
    EXPECT_FALSE(find(ItemKind::Button, "Delete")->enabled);
}

TEST_F(DeleteInstance, RemovesTheInstanceItsFolderAndItsAccountChoice) {
    start();
    ui_.click("-");
    ui_.click("Synced");
    ui_.set_check("I understand that this action is irreversible", true);
    frame([this] { panel(); });
    frame([this] { panel(); });
    ui_.click("Delete");
    frame([this] { panel(); });
    EXPECT_FALSE(dialog().delete_dialog_open);
    // Another instance was selected: the selection goes all the same.
    EXPECT_EQ(app_->config.selected_instance_name, std::nullopt);
    EXPECT_FALSE(app_->config.auth_profiles.contains("Synced"));
    // The deleted instance's Java path entry stays, while its auth profile goes.
    EXPECT_TRUE(app_->config.java_paths.contains("Synced"));
    // Synced was UpToDate, so its folder is removed with it.
    EXPECT_FALSE(fs::exists(data_dir() / "instances" / "Synced"));
    const auto saved = launcher::version::instance_storage::load_local_instances(app_->config);
    std::vector<std::string> names;
    for (const auto& instance : saved.local_instances) names.push_back(instance.version_info.display_name());
    // The remaining instances keep their stored order.
    EXPECT_THAT(names, ElementsAre("Local", "Kept"));
    const std::string config_text = test_support::read_file(config_file());
    // The config file on disk is rewritten as well, not only the in-memory config.
    EXPECT_THAT(config_text, HasSubstr(R"("selected_instance_name": null)"));
    EXPECT_THAT(config_text, Not(HasSubstr("Steve")));

    // Reopened: nothing chosen, the box unticked.
    ui_.click("-");
    frame([this] { panel(); });
    frame([this] { panel(); });
    EXPECT_EQ(find(ItemKind::Combo, "delete_selection")->text, "Not selected");
    EXPECT_FALSE(find(ItemKind::CheckBox, "I understand that this action is irreversible")->checked);
}

TEST_F(DeleteInstance, AnOutdatedInstanceLeavesItsFolder) {
    start();
    ui_.click("-");
    ui_.click("Local");
    ui_.set_check("I understand that this action is irreversible", true);
    frame([this] { panel(); });
    frame([this] { panel(); });
    ui_.click("Delete");
    frame([this] { panel(); });
    // Local is Outdated, so its folder and files survive although its entry goes, leaving two
    // instances.
    EXPECT_EQ(test_support::read_file(data_dir() / "instances" / "Local" / "notes.txt"), "mine");
    EXPECT_EQ(app_->instance_storage.local_instances.size(), 2u);
}

}  // namespace
