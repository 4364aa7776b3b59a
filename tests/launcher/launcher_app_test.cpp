/*
 * Tests drive LauncherApp one drawn frame at a time, against a temporary data home and a log file
 * the test can read. The fixture builds the app with a recording GUI context and an open_folder
 * service that records each path it is given. settle() puts a finished or cancelled BackgroundTask
 * into a state field, main_panel() or top_bar() then draws a frame that takes the result in, and
 * the test checks app state, files on disk, the log and the recorded UI items. Button clicks and
 * checkbox changes are queued on RecordingUi before the frame that should see them.
 */
#include "app/launcher_app.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/recording_ui.hpp"
#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/app_dirs.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = launcher::app::launcher_app;
namespace is = launcher::version::instance_storage;
using launcher::app::background_task::BackgroundTask;
using launcher::app::background_task::Runtime;
using launcher::app::recording_ui::ItemKind;
using launcher::app::recording_ui::RecordingUi;
using shared::version::version_manifest::VersionInfo;
using namespace std::chrono_literals;

// Error handler for task outputs that are not Result types: the error is dropped and a
// default-built T becomes the output.
template <typename T>
T failed_output(shared::Error) {
    return T{};
}

// Puts into `field` a task whose job has already ended with `value` (or was
// cancelled, without one).
template <typename T>
void settle(std::optional<BackgroundTask<T>>& field, Runtime& runtime, std::optional<T> value) {
    // The promise is held by shared_ptr so the copied completion callback and this function share
    // it; the callback fulfils it, and settle waits on that before returning.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    // An empty value means the job is to be cancelled rather than given an output.
    const bool cancel = !value.has_value();
    field.emplace(
        runtime,
        [value = std::move(value)](std::stop_token stop) mutable -> T {
            // With no value the job spins until stop is requested, so it only ends through the
            // cancel() below and its T{} is never a real result.
            if (!value) {
                while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                return T{};
            }
            return std::move(*value);
        },
        [done] { done->set_value(); }, [](shared::Error e) -> T {
            // Result outputs carry the error as std::unexpected; any other output type goes
            // through failed_output and becomes a default value.
            if constexpr (launcher::app::background_task::is_result<T>::value) {
                return std::unexpected(std::move(e));
            } else {
                return failed_output<T>(std::move(e));
            }
        });
    // Cancel must come after emplace, because without it the job above never ends and the wait
    // below times out.
    if (cancel) field->cancel();
    // Waits up to 30 s for the completion callback, so the next drawn frame finds the task
    // finished; a fatal failure here returns only from settle.
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
}

// Builds a catalogue entry named `name` with id 1.20.1 and a 40-character sha1 string; the URL is
// on a domain reserved never to resolve.
VersionInfo instance(std::string name) {
    VersionInfo info;
    info.id = "1.20.1";
    info.name = std::move(name);
    info.url = "https://example.invalid/1.20.1.json";
    info.sha1 = std::string(40, 'a');
    return info;
}

// Metadata for `name` whose one-element version chain has the same id as instance(), so the two
// match.
std::shared_ptr<const launcher::version::complete_version_metadata::CompleteVersionMetadata> metadata(
    std::string name) {
    auto m = std::make_shared<launcher::version::complete_version_metadata::CompleteVersionMetadata>();
    m->instance_name = std::move(name);
    m->version_chain.emplace_back();
    m->version_chain.back().id = "1.20.1";
    return m;
}

// Members are built in declaration order, so dir_ exists before data_home_ points the data-home
// variable into it, and the app is created only in SetUp, after the variable is set.
class LauncherAppTest : public testing::Test {
protected:
    void SetUp() override {
        // Logging goes to the temp directory so log() can read what the app wrote.
        shared::logs::init_logging(dir_ / "launcher.log");
        launcher::app::services::Services services;
        // Records each folder asked for and reports success; single tests replace this service to
        // make it fail.
        services.open_folder = [this](const fs::path& folder) {
            opened_.push_back(folder);
            return true;
        };
        // The app is built here so every test starts from a first start with an empty data
        // directory.
        app_ = la::LauncherApp::create({}, context_, false, services);
    }

    // The tests expect the app to keep its files in this folder under the data home.
    fs::path data_dir() const { return dir_ / "data" / "almaroq_launcher"; }
    fs::path config_file() const { return data_dir() / "config.json"; }
    std::string log() const { return test_support::read_file(dir_ / "launcher.log"); }
    Runtime& runtime() { return *app_->runtime; }

    // Both draw helpers begin a new recorded frame before drawing, so ui_.items() holds that
    // frame's items.
    void main_panel() {
        ui_.begin_frame();
        la::show_main_panel(*app_, ui_, context_);
    }
    void top_bar() {
        ui_.begin_frame();
        la::show_top_bar(*app_, ui_, context_);
    }

    // A selected instance that the local list holds.
    void select_local(const std::string& name, is::InstanceStatus status) {
        app_->config.selected_instance_name = name;
        app_->instance_storage.local_instances.push_back({instance(name), status});
    }

    // Temporary directory that holds both the data home and the log file.
    test_support::TempDir dir_;
    test_support::ScopedEnv data_home_{test_support::data_home_variable, (dir_ / "data").string()};
    std::shared_ptr<launcher::app::gui_context::RecordingGuiContext> context_ =
        std::make_shared<launcher::app::gui_context::RecordingGuiContext>();
    // Every path given to the recording open_folder service, in call order.
    std::vector<fs::path> opened_;
    RecordingUi ui_;
    // Created in SetUp; some tests replace it to start the app again over files they wrote.
    std::unique_ptr<la::LauncherApp> app_;
};

// A first start loads nothing, starts the catalogue and manifest fetches, begins the Java check
// and writes neither the account nor the config file.
TEST_F(LauncherAppTest, AFirstStartHasEverythingEmptyAndTwoFetchesRunning) {
    EXPECT_TRUE(app_->instance_storage.local_instances.empty());
    EXPECT_FALSE(app_->instance_storage.remote_instances);
    EXPECT_TRUE(app_->manifest_state.task);
    EXPECT_TRUE(app_->new_instance_state.catalogue_task);
    EXPECT_EQ(app_->java_state.status, launcher::app::java_state::JavaStatus::Checking);
    EXPECT_EQ(app_->metadata_state.status, launcher::app::metadata_state::MetadataStatus::NotLoaded);
    EXPECT_FALSE(fs::exists(data_dir() / "auth_data.json"));
    EXPECT_FALSE(fs::exists(config_file()));
}

// No instance is selected here, so the frame leaves both settled tasks in place instead of taking
// their results.
TEST_F(LauncherAppTest, PanelsAreDrawnInOrderAndResultsWaitForASelectedInstance) {
    settle(app_->metadata_state.task, runtime(), std::optional<launcher::app::metadata_state::MetadataResult>(
                                                     {instance("Pack"), metadata("Pack"),
                                                      launcher::app::metadata_state::MetadataStatus::Loaded}));
    settle(app_->java_state.check_task, runtime(), std::optional<std::optional<fs::path>>(fs::path("/usr/bin/java")));
    main_panel();

    EXPECT_TRUE(app_->metadata_state.task);
    EXPECT_TRUE(app_->java_state.check_task);
    // The instance row and the account panel sit in right-to-left rows, the
    // synchronisation status and the launch panel in centred columns.
    std::vector<ItemKind> top_level;
    // Only depth-0 items are the panels themselves; nested items are skipped.
    for (const auto& item : ui_.items()) {
        if (item.depth == 0) top_level.push_back(item.kind);
    }
    EXPECT_EQ(top_level, (std::vector<ItemKind>{ItemKind::Row, ItemKind::CenteredColumn, ItemKind::Row,
                                                ItemKind::CenteredColumn}));
    const auto& items = ui_.items();
    // The item after the first top-level one must be a right-to-left row aligned to the top.
    EXPECT_EQ(items[1].kind, ItemKind::Row);
    EXPECT_EQ(items[1].direction, launcher::app::ui::RowDirection::RightToLeft);
    EXPECT_EQ(items[1].align, launcher::app::ui::RowAlign::Top);
    EXPECT_EQ(items.back().kind, ItemKind::Button);  // the launch panel, last
}

// Clearing the metadata task first means any metadata task after the frame was started by the
// catalogue result.
TEST_F(LauncherAppTest, ACatalogueResultStartsTheMetadataFetchEvenWhenItFailed) {
    select_local("Pack", is::InstanceStatus::Outdated);
    app_->metadata_state.task.reset();
    namespace ms = launcher::app::manifest_state;
    settle(app_->manifest_state.task, runtime(),
           std::optional<ms::ManifestFetchResult>({std::nullopt, {ms::ManifestStatusKind::NoConnection, ""}}));
    main_panel();
    EXPECT_EQ(app_->manifest_state.status.kind, ms::ManifestStatusKind::NoConnection);
    EXPECT_FALSE(app_->manifest_state.task);
    // Started (and possibly already applied within the frame).
    EXPECT_TRUE(app_->metadata_state.task ||
                app_->metadata_state.status != launcher::app::metadata_state::MetadataStatus::NotLoaded);
}

// A cancelled fetch leaves the status at Fetching and starts no metadata fetch, since no task
// existed before.
TEST_F(LauncherAppTest, ACancelledCatalogueFetchStartsNothing) {
    select_local("Pack", is::InstanceStatus::Outdated);
    namespace ms = launcher::app::manifest_state;
    settle<ms::ManifestFetchResult>(app_->manifest_state.task, runtime(), std::nullopt);
    main_panel();
    EXPECT_EQ(app_->manifest_state.status.kind, ms::ManifestStatusKind::Fetching);
    EXPECT_FALSE(app_->metadata_state.task);
}

TEST_F(LauncherAppTest, CreationResults) {
    namespace ni = launcher::app::new_instance_state;
    using Output = shared::Result<VersionInfo>;
    struct Case {
        std::optional<Output> output;
        ni::CreateError error;
        bool dialog_open;
        std::size_t locals;
    };
    // Cases: success closes the dialog and adds one instance; a connect failure maps to
    // NoConnection; any other error maps to Failed; a cancel clears the error and keeps the dialog
    // open.
    const Case cases[] = {
        {Output(instance("Created")), ni::CreateError::NoError, false, 1},
        {Output(std::unexpected(shared::Error::http("Could not connect", std::nullopt,
                                                    shared::TransportFailure::connect))),
         ni::CreateError::NoConnection, true, 0},
        {Output(std::unexpected(shared::Error("Unknown loader"))), ni::CreateError::Failed, true, 0},
        {std::nullopt, ni::CreateError::NoError, true, 0},
    };
    // Each case starts with the dialog open and the error set to Failed, so a NoError expectation
    // shows the frame cleared it.
    for (const Case& c : cases) {
        app_->instance_storage.local_instances.clear();
        app_->new_instance_state.new_dialog_open = true;
        app_->new_instance_state.create_error = ni::CreateError::Failed;
        settle(app_->new_instance_state.create_task, runtime(), c.output);
        main_panel();
        EXPECT_FALSE(app_->new_instance_state.create_task);
        EXPECT_EQ(app_->new_instance_state.create_error, c.error);
        EXPECT_EQ(app_->new_instance_state.new_dialog_open, c.dialog_open);
        ASSERT_EQ(app_->instance_storage.local_instances.size(), c.locals);
        // A created instance is never selected by the frame.
        EXPECT_FALSE(app_->config.selected_instance_name);
    }
    // The created instance is kept as Outdated, on disk too; both errors are logged.
    EXPECT_NE(test_support::read_file(data_dir() / "local_instances.json").find("\"Outdated\""), std::string::npos);
    const std::string text = log();
    // The failure message follows the log heading on the next line.
    EXPECT_NE(text.find("ERROR - Error creating instance:\nCould not connect"), std::string::npos);
    EXPECT_NE(text.find("ERROR - Error creating instance:\nUnknown loader"), std::string::npos);
}

TEST_F(LauncherAppTest, AMetadataResultJudgesTheSyncStatusAndStartsAJavaCheck) {
    namespace md = launcher::app::metadata_state;
    namespace ms = launcher::app::manifest_state;
    using launcher::app::instance_sync_state::InstanceSyncStatus;
    struct Case {
        ms::ManifestStatusKind catalogue;
        md::MetadataStatus metadata;
        is::InstanceStatus entry;
        InstanceSyncStatus expected;
    };
    // Synced only when the catalogue was fetched, the metadata Loaded and the entry UpToDate;
    // changing any one of the three gives NotSynced.
    const Case cases[] = {
        {ms::ManifestStatusKind::Fetched, md::MetadataStatus::Loaded, is::InstanceStatus::UpToDate,
         InstanceSyncStatus::Synced},
        {ms::ManifestStatusKind::NoConnection, md::MetadataStatus::Loaded, is::InstanceStatus::UpToDate,
         InstanceSyncStatus::NotSynced},
        {ms::ManifestStatusKind::Fetched, md::MetadataStatus::LocalOffline, is::InstanceStatus::UpToDate,
         InstanceSyncStatus::NotSynced},
        {ms::ManifestStatusKind::Fetched, md::MetadataStatus::Loaded, is::InstanceStatus::Outdated,
         InstanceSyncStatus::NotSynced},
    };
    // Sync status starts at Error and Java at DownloadError each time, so any change seen after
    // the frame was made by the metadata result.
    for (const Case& c : cases) {
        app_->instance_storage.local_instances.clear();
        select_local("Pack", c.entry);
        app_->manifest_state.task.reset();
        app_->manifest_state.status = {c.catalogue, ""};
        app_->java_state.check_task.reset();
        app_->java_state.status = launcher::app::java_state::JavaStatus::DownloadError;
        app_->instance_sync_state.status = InstanceSyncStatus::Error;
        settle(app_->metadata_state.task, runtime(),
               std::optional<md::MetadataResult>({instance("Pack"), metadata("Pack"), c.metadata}));
        main_panel();
        EXPECT_EQ(app_->instance_sync_state.status, c.expected);
        // A check was started (it may even have ended within the frame).
        EXPECT_NE(app_->java_state.status, launcher::app::java_state::JavaStatus::DownloadError);
    }
    // A heap size is filled in once.
    EXPECT_EQ(app_->config.xmx.at("Pack"), "4096M");
    app_->config.xmx["Pack"] = "2048M";
    settle(app_->metadata_state.task, runtime(),
           std::optional<md::MetadataResult>({instance("Pack"), metadata("Pack"), md::MetadataStatus::Loaded}));
    main_panel();
    EXPECT_EQ(app_->config.xmx.at("Pack"), "2048M");
}

TEST_F(LauncherAppTest, JavaResultsWriteThePathUnderTheInstanceAndSave) {
    namespace js = launcher::app::java_state;
    // Only the results put in below arrive.
    app_->manifest_state.task.reset();
    select_local("Pack", is::InstanceStatus::UpToDate);
    app_->metadata_state.metadata["Pack"] = metadata("Pack");

    // check_instance names the instance under which the found Java path is stored in config.
    app_->java_state.check_instance = "Pack";
    settle(app_->java_state.check_task, runtime(), std::optional<std::optional<fs::path>>(fs::path("/opt/java/bin/java")));
    main_panel();
    EXPECT_EQ(app_->java_state.status, js::JavaStatus::Installed);
    EXPECT_EQ(app_->config.java_paths.at("Pack"), "/opt/java/bin/java");
    EXPECT_NE(test_support::read_file(config_file()).find("/opt/java/bin/java"), std::string::npos);

    app_->java_state.check_instance = "Pack";
    // in_place with nullopt gives a finished check that found no Java; a bare nullopt would make
    // settle cancel the task instead.
    settle(app_->java_state.check_task, runtime(), std::optional<std::optional<fs::path>>(std::in_place, std::nullopt));
    main_panel();
    EXPECT_EQ(app_->java_state.status, js::JavaStatus::NotInstalled);
    EXPECT_FALSE(app_->config.java_paths.contains("Pack"));
    // The saved config no longer holds the earlier path, so clearing it was saved too.
    EXPECT_EQ(test_support::read_file(config_file()).find("/opt/java/bin/java"), std::string::npos);

    // The check task is dropped so only the download result is taken in by the next frame.
    app_->java_state.check_task.reset();
    app_->java_state.download_instance = "Pack";
    settle(app_->java_state.download_task, runtime(),
           std::optional<js::JavaDownloadResult>({"17", "/data/java/17/bin/java", js::JavaStatus::Installed}));
    main_panel();
    EXPECT_EQ(app_->java_state.status, js::JavaStatus::Installed);
    EXPECT_EQ(app_->config.java_paths.at("Pack"), "/data/java/17/bin/java");

    // A failed download carries its status, here NoConnection, into java_state.
    app_->java_state.download_instance = "Pack";
    settle(app_->java_state.download_task, runtime(),
           std::optional<js::JavaDownloadResult>({std::nullopt, {}, js::JavaStatus::NoConnection}));
    main_panel();
    EXPECT_EQ(app_->java_state.status, js::JavaStatus::NoConnection);
}

// A sync result is applied to the instance named by task_instance, using its metadata and
// made_from entries.
TEST_F(LauncherAppTest, ASuccessfulSyncMarksTheInstanceDownloaded) {
    select_local("Pack", is::InstanceStatus::Outdated);
    app_->metadata_state.metadata["Pack"] = metadata("Pack");
    app_->metadata_state.made_from["Pack"] = instance("Pack");
    app_->instance_sync_state.task_instance = "Pack";
    // An empty Status stands for a sync that succeeded.
    settle(app_->instance_sync_state.task, runtime(), std::optional<shared::Status>(shared::Status{}));
    main_panel();
    ASSERT_EQ(app_->instance_storage.local_instances.size(), 1u);
    EXPECT_EQ(app_->instance_storage.local_instances[0].status, is::InstanceStatus::UpToDate);
    EXPECT_TRUE(fs::exists(data_dir() / "local_instances.json"));
}

// A click is taken in by the next frame, which opens the window; the button is drawn disabled from
// the frame after that.
TEST_F(LauncherAppTest, SettingsButtonIsDisabledWhileItsWindowIsOpen) {
    top_bar();
    ASSERT_TRUE(ui_.find(ItemKind::Button, "⚙")->enabled);
    EXPECT_EQ(ui_.find(ItemKind::Window, "launcher_settings"), nullptr);

    ui_.click("⚙");
    top_bar();
    EXPECT_TRUE(app_->settings_state.settings_open);
    top_bar();
    EXPECT_FALSE(ui_.find(ItemKind::Button, "⚙")->enabled);
    const auto* window = ui_.find(ItemKind::Window, "launcher_settings");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text, "Settings");
    // For windows the checked flag records that a close control was shown.
    EXPECT_TRUE(window->checked);  // it has a close control

    // Closing also takes two frames to show: one to take in the close, one to draw the button
    // enabled.
    ui_.close_window("launcher_settings");
    top_bar();
    top_bar();
    EXPECT_TRUE(ui_.find(ItemKind::Button, "⚙")->enabled);
}

// Clicking the language already in use writes no config file.
TEST_F(LauncherAppTest, ChoosingTheOtherLanguageSavesOnceAndSwitchesTheSameFrame) {
    app_->settings_state.settings_open = true;
    ui_.click("English");
    top_bar();
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_EQ(ui_.find(ItemKind::Combo, "language")->text, "🌐 English");
    // Each language is listed under its own name.
    EXPECT_EQ(ui_.texts(ItemKind::Selectable), (std::vector<std::string>{"English", "Русский"}));

    // Switching saves and the same frame already draws the settings window and its buttons in
    // Russian.
    ui_.click("Русский");
    top_bar();
    EXPECT_EQ(app_->config.lang, shared::Language::Russian);
    EXPECT_NE(test_support::read_file(config_file()).find("\"Russian\""), std::string::npos);
    EXPECT_EQ(ui_.find(ItemKind::Window, "launcher_settings")->text, "Настройки");
    EXPECT_NE(ui_.find(ItemKind::Button, "Синхронизировать версию"), nullptr);

    // With the file removed, a frame without a click must not write it again.
    fs::remove(config_file());
    top_bar();
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_EQ(ui_.find(ItemKind::Combo, "language")->text, "🌐 Русский");
}

TEST_F(LauncherAppTest, TogglingHideAfterLaunchSavesEachChange) {
    app_->settings_state.settings_open = true;
    // Unchecking saves at once; the written JSON shows the new false value.
    ui_.set_check("Hide launcher after launch", false);
    top_bar();
    EXPECT_FALSE(app_->config.hide_launcher_after_launch);
    EXPECT_NE(test_support::read_file(config_file()).find("\"hide_launcher_after_launch\": false"), std::string::npos);
    fs::remove(config_file());
    // Setting the same value again is no change, so the frame must not save.
    ui_.set_check("Hide launcher after launch", false);  // no change, no save
    top_bar();
    EXPECT_FALSE(fs::exists(config_file()));
}

// Refresh starts a new catalogue task, puts the status back to Fetching and empties the metadata
// cache with its status.
TEST_F(LauncherAppTest, RefreshFetchesTheCatalogueAgainAndEmptiesTheMetadataCache) {
    namespace ms = launcher::app::manifest_state;
    app_->manifest_state.task.reset();
    app_->manifest_state.status = {ms::ManifestStatusKind::Fetched, ""};
    app_->metadata_state.metadata["Pack"] = metadata("Pack");
    app_->metadata_state.status = launcher::app::metadata_state::MetadataStatus::Loaded;
    ui_.click("🔄");
    top_bar();
    EXPECT_EQ(app_->manifest_state.status.kind, ms::ManifestStatusKind::Fetching);
    EXPECT_TRUE(app_->manifest_state.task);
    EXPECT_TRUE(app_->metadata_state.metadata.empty());
    EXPECT_EQ(app_->metadata_state.status, launcher::app::metadata_state::MetadataStatus::NotLoaded);
}

TEST_F(LauncherAppTest, TheFolderButtonOpensTheDataDirectory) {
    ui_.click("📂");
    top_bar();
    // The system is asked off the window's thread; its answer is taken at a later frame.
    for (int i = 0; i < 6000 && app_->data_folder.task; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        top_bar();
    }
    ASSERT_FALSE(app_->data_folder.task);
    // The service was asked once, for the data directory.
    EXPECT_EQ(opened_, std::vector<fs::path>{data_dir()});
    EXPECT_FALSE(app_->data_folder.failed);
    // Space above and below the row.
    EXPECT_EQ(ui_.items().front().kind, ItemKind::Space);
    EXPECT_EQ(ui_.items().back().kind, ItemKind::Space);
}

// A folder the system cannot open stays on screen under the row, named, until the
// next press; the launcher goes on.
TEST_F(LauncherAppTest, AFolderTheSystemCannotOpenIsNamedUnderTheRow) {
    // `answer` is captured by reference, so each loop pass changes what the replaced service
    // reports.
    bool answer = false;
    app_->services.open_folder = [&answer](const fs::path&) { return answer; };
    const std::string line = "Could not open " + data_dir().string();
    for (const bool opens : {false, true}) {
        answer = opens;
        ui_.click("📂");
        top_bar();
        // Same 30 s polling loop as above; the frame that ends the task is followed by one more so
        // the label is drawn.
        for (int i = 0; i < 6000 && app_->data_folder.task; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            top_bar();
        }
        ASSERT_FALSE(app_->data_folder.task);
        top_bar();
        // The label is shown after the failed press and gone after the next, successful press.
        EXPECT_EQ(ui_.find(ItemKind::Label, line) != nullptr, !opens) << opens;
        EXPECT_EQ(ui_.items().back().kind, ItemKind::Space);
    }
    // The failure is also logged as a warning naming the folder.
    EXPECT_NE(log().find("WARN - Could not open the folder " + data_dir().string()), std::string::npos);
}

// A file that could not be read is told in the window from the first frame: the
// instance list in the top bar, the account file under the account panel; the
// instance list's line then says where the save moved it.
TEST_F(LauncherAppTest, FilesThatCouldNotBeReadAreToldFromTheFirstFrame) {
    // Both files hold truncated JSON, so neither can be parsed at start.
    test_support::write_file(data_dir() / "local_instances.json", "[{");
    test_support::write_file(data_dir() / "auth_data.json", "{\"offline\":");
    // Starting again reads the broken files; the empty services leave open_folder unset, which no
    // step here uses.
    app_ = la::LauncherApp::create({}, context_, false, {});
    const std::string list = (data_dir() / "local_instances.json").string();
    top_bar();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "The instance list could not be read, so its instances are not shown; the "
                                          "file is kept: " + list))
        << ui_.texts(ItemKind::Label).size();
    main_panel();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "The account file could not be read, so its accounts are not shown; the "
                                          "file is kept: " + (data_dir() / "auth_data.json").string()));

    // Adding an instance saves the list, which moves the unreadable file to the .bad name and
    // changes the notice.
    is::add_local_instance(app_->instance_storage, instance("Pack"), app_->config);
    top_bar();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "The instance list could not be read; it was moved to " + list + ".bad"));
    // Changing only the language redraws the same notice in Russian on the next frame.
    app_->config.lang = shared::Language::Russian;
    top_bar();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Список версий не читается; он перемещён в " + list + ".bad"));
    // The notice kind alone picks the wording, while the shown path stays the .bad one.
    app_->instance_storage.notice->kind = shared::json::FileNotice::Kind::unreadable;
    top_bar();
    EXPECT_TRUE(ui_.find(ItemKind::Label, "Список версий не читается, поэтому его версии не показаны; файл сохранён: " +
                                          list + ".bad"));
    // With no notice the top bar ends with its closing Space again.
    app_->instance_storage.notice.reset();
    top_bar();
    EXPECT_EQ(ui_.items().back().kind, ItemKind::Space);
}

// A start removes what a deletion of an earlier run left in the temporary directory.
TEST_F(LauncherAppTest, AStartRemovesWhatAnEarlierDeletionLeft) {
    // Pack_0 in the launcher temp directory stands for what an interrupted deletion left.
    const auto temp_dir = launcher::utils::checked::launcher_temp_dir();
    ASSERT_TRUE(temp_dir);
    test_support::write_file(*temp_dir / "Pack_0" / "options.txt", "left");
    app_ = la::LauncherApp::create({}, context_, false, {});
    bool gone = false;
    // The removal may run after create returns, so this polls for up to 10 s (1000 × 10 ms).
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !fs::exists(*temp_dir / "Pack_0");
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
}

}  // namespace
