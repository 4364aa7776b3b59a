/*
 * Builds each screenshot scene by creating a real LauncherApp on the given data folder and then
 * writing its state directly. That state includes a fake instance, stored accounts, open dialogs,
 * login and download tasks that only wait for their stop and, for "running", a fake game laid out
 * on disk. The constructor creates the app, waits for the account store, drops the manifest and
 * catalogue tasks and calls prepare, which branches on the scene name. update draws the top bar
 * and the main panel each frame. For "running" it also requests the launch once and records the
 * game in a process-wide weak pointer, which kill_running_game reads under a mutex. The destructor
 * kills a running game, destroys the app and puts back a settings file the scene moved aside.
 */
#include "scenes/scenes.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/settings_save.hpp"
#include "app/unified_app.hpp"
#include "auth/account_store.hpp"
#include "shared/paths.hpp"
#include "support/account_store_read.hpp"
#include "support/fake_game.hpp"
#include "support/jdk.hpp"
#include "utils/app_dirs.hpp"

namespace scenes {

namespace {

namespace fs = std::filesystem;
namespace la = launcher::app::launcher_app;
namespace eb = shared::version::extra_version_metadata;
namespace vm = shared::version::version_metadata;
namespace ni = launcher::app::new_instance_state;
using launcher::app::auth_state::AccountStatus;

// The one instance that every scene except "names" selects and builds metadata for.
constexpr const char* INSTANCE = "Survival 1.20.1";
// The "names" scene: an instance and a player named in Greek, Chinese and symbols.
constexpr const char* NAMED_INSTANCE = "Ωμέγα ★ 服务器 ✓";
constexpr const char* NAMED_PLAYER = "Σπύρος ✓";

// The game of the "running" scene, for the signal that ends the scene (the
// screenshot script's kill): the game goes with it.
std::mutex running_mutex;
// Weak, so it does not keep the game alive by itself; update writes it and kill_running_game reads
// it, both under running_mutex.
std::weak_ptr<launcher::app::launch_state::RunningGame> running_game;

// A login that waits until it is cancelled, as one that waits on its service does.
template <typename Wait>
void waiting_login(la::LauncherApp& app, Wait wait) {
    // Installs a login task on the app's runtime. Its body runs wait with the task's stop token
    // and then returns an empty result; the third argument does nothing, and the fourth turns any
    // error into an empty result.
    app.auth_state.login_task.emplace(
        *app.runtime,
        [wait](std::stop_token stop) {
            wait(stop);
            return launcher::app::auth_state::AuthTaskResult{};
        },
        [] {}, [](shared::Error) { return launcher::app::auth_state::AuthTaskResult{}; });
}

// Where a scene keeps the settings file it puts a folder in place of.
fs::path kept_config(const fs::path& file) { return fs::path(file).concat(".scene"); }

// Polls every 20 ms, so a stopped wait ends within about that long.
void sleep_until_stopped(const std::stop_token& stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// A function-local static: it is built on the first call and shared by every later one.
const std::vector<std::string>& scene_names() {
    static const std::vector<std::string> names{"accounts", "add",     "login",    "elyby",  "nickname", "launch",
                                                "java",     "running", "settings", "memory", "new",      "delete",
                                                "names",    "failures", "account_save"};
    return names;
}

void kill_running_game() {
    std::shared_ptr<launcher::app::launch_state::RunningGame> game;
    {
        const std::lock_guard lock(running_mutex);
        // running_mutex is released before the kill, so it is never held together with the game's
        // own mutex.
        game = running_game.lock();
    }
    if (game) {
        // The kill runs under the game's own mutex, and its result is ignored.
        const std::lock_guard lock(game->mutex);
        (void)game->process.kill();
    }
}

Scene::Scene(launcher::app::gui_context::GuiContextHandle context, std::string scene, shared::Language language,
             const fs::path& data)
    : context_(std::move(context)), scene_(std::move(scene)),
      instance_(scene_ == "names" ? NAMED_INSTANCE : INSTANCE), player_(scene_ == "names" ? NAMED_PLAYER : "Steve") {
    launcher::config::runtime_config::Config config;
    config.lang = language;
    config.data_dir = data.string();
    config.hide_launcher_after_launch = false;
    app_ = la::LauncherApp::create(std::move(config), context_, false, {});
    (void)test_support::wait_for_account_store(app_->auth_state);
    // Dropping these tasks leaves the manifest and catalogues as prepare sets them.
    app_->manifest_state.task.reset();
    app_->new_instance_state.catalogue_task.reset();
    prepare(data);
}

Scene::~Scene() {
    // Kills a running game while the app still exists; on_exit returns at once if app_ is already
    // gone.
    on_exit();
    app_.reset();
    // Only the account_save scene sets config_folder_.
    if (config_folder_.empty()) return;
    std::error_code ignored;
    // remove deletes the folder only if it is empty. Errors are ignored here, as is a failing
    // rename when no settings file was kept.
    fs::remove(config_folder_, ignored);
    fs::rename(kept_config(config_folder_), config_folder_, ignored);
}

void Scene::update(launcher::app::ui::Ui& ui) {
    ui.begin_top_panel("top_panel");
    la::show_top_bar(*app_, ui, context_);
    ui.end_top_panel();
    ui.begin_central_panel(launcher::app::unified_app::launcher_card);
    la::show_main_panel(*app_, ui, context_);
    ui.end_central_panel();
    // launched_ limits the launch request of "running" to the first frame, for the selected
    // instance.
    if (scene_ == "running" && !launched_) {
        launched_ = true;
        app_->launch_state.launch_pending = true;
        app_->launch_state.pending_instance = app_->config.selected_instance_name;
    }
    // Each frame in which a game runs, its pointer is stored so that kill_running_game can reach
    // it when the signal ends the program.
    if (auto* running = std::get_if<launcher::app::launch_state::GameRunning>(&app_->launch_state.status)) {
        const std::lock_guard lock(running_mutex);
        running_game = running->game;
    }
}

void Scene::on_exit() {
    if (!app_) return;
    // Only a GameRunning status holds a process to kill.
    if (auto* running = std::get_if<launcher::app::launch_state::GameRunning>(&app_->launch_state.status)) {
        (void)running->game->process.kill();
    }
}

std::array<float, 4> Scene::clear_color(launcher::app::ui::Color fill) const {
    // The fill's alpha is dropped and the color is always opaque: r = 51 gives 51 / 255 = 0.2.
    return {fill.r / 255.0F, fill.g / 255.0F, fill.b / 255.0F, 1.0F};
}

void Scene::prepare(const fs::path& data) {
    auto& config = app_->config;
    config.selected_instance_name = instance_;
    auto metadata = std::make_shared<launcher::version::complete_version_metadata::CompleteVersionMetadata>();
    metadata->instance_name = instance_;
    // A one-entry version chain: the fake game's main class, one library, JVM arguments that pass
    // the classpath, and Java 17.
    vm::VersionMetadata root;
    root.id = "fake";
    root.asset_index = shared::version::asset_metadata::AssetIndex{.id = "5"};
    root.main_class = std::string(test_support::FAKE_GAME_MAIN_CLASS);
    root.java_version = vm::JavaVersion{.major_version = 17};
    root.libraries.emplace_back();
    root.libraries.back().name = "org.example:greeter:1.0";
    root.arguments = vm::Arguments{.game = {}, .jvm = {std::string("-cp"), std::string("${classpath}")}};
    metadata->version_chain = {std::move(root)};
    metadata->extra_metadata.emplace();
    // "accounts" and "add" get metadata with no auth backend, and every other scene gets the
    // offline backend.
    if (scene_ != "accounts" && scene_ != "add") metadata->extra_metadata->auth_backend = eb::OfflineAuthBackend{};
    app_->metadata_state.metadata[instance_] = metadata;
    shared::version::version_manifest::VersionInfo info;
    info.id = "fake";
    info.name = instance_;
    // Only "running" marks the instance up to date; every other scene shows it as outdated.
    const bool ready = scene_ == "running";
    app_->instance_storage.local_instances.push_back(
        {info, ready ? launcher::version::instance_storage::InstanceStatus::UpToDate
                     : launcher::version::instance_storage::InstanceStatus::Outdated});

    launcher::auth::auth_provider::AuthData account;
    account.access_token = "Steve";
    account.user_info = {.uuid = "0123abcd-0000-1111-2222-333344445555", .username = player_};
    auto& accounts = app_->auth_state.accounts;
    // There are three cases. "accounts" and "add" store accounts of three backends and select
    // Steve offline. "login", "elyby" and "nickname" store none. Every other scene stores player_
    // offline, signs that account in for the session and selects it.
    if (scene_ == "accounts" || scene_ == "add") {
        accounts.stored_accounts["microsoft"]["Steve"] = account;
        accounts.stored_accounts["offline"]["Steve"] = account;
        accounts.stored_accounts["telegram_https://auth.example.org"]["Alex"] = account;
        config.auth_profiles[instance_] = {.auth_backend_id = "offline", .username = "Steve"};
        app_->auth_state.account_status = AccountStatus::Offline;
    } else if (scene_ != "login" && scene_ != "elyby" && scene_ != "nickname") {
        accounts.stored_accounts["offline"][player_] = account;
        accounts.session_accounts["offline"][player_] = account;
        config.auth_profiles[instance_] = {.auth_backend_id = "offline", .username = player_};
    }
    if (scene_ == "add") {
        // Refreshed already: a refresh that ends well would close the window.
        accounts.session_accounts["offline"]["Steve"] = account;
        // Opens the add-account dialog on kind 1.
        app_->auth_state.add_account_open = true;
        app_->auth_state.add_account_kind = 1;
    }
    if (scene_ == "login") {
        // The login task waits until it is stopped, so the flow stays on the address and code
        // published next.
        waiting_login(*app_, sleep_until_stopped);
        app_->auth_state.auth_flow->publish_auth_url(shared::LangMessage::DeviceAuthMessage(
            "https://www.microsoft.com/link", "ABCD-EFGH"));
    }
    if (scene_ == "elyby") {
        // The sign-in address of the Ely.by service: long, with its query and no spaces.
        waiting_login(*app_, sleep_until_stopped);
        app_->auth_state.auth_flow->publish_auth_url(shared::LangMessage::AuthMessage(
            "https://account.ely.by/oauth2/v1?client_id=almaroq-launcher&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234"
            "%2Fcallback&response_type=code&scope=account_info%20minecraft_server_session%20offline_access"
            "&state=3f2a9c41d07b4e6c&prompt=select_account"));
    }
    if (scene_ == "nickname") {
        // An offline login that waits for the nickname the player types.
        const auto flow = app_->auth_state.auth_flow;
        // The task blocks in read_input until input arrives or a stop comes. The loop waits up to
        // 500 × 10 ms = 5 s for the flow to ask for input, so that the request exists before the
        // first frame.
        waiting_login(*app_, [flow](const std::stop_token& stop) { (void)flow->read_input(stop); });
        for (int i = 0; i < 500 && !flow->input_requested(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (scene_ == "settings") app_->settings_state.settings_open = true;
    if (scene_ == "failures") {
        // A settings save that failed, an account file that had to be moved aside and
        // an instance list that could not be read at start: the lines the window shows
        // for them, the last two with long paths.
        launcher::app::settings_save::take_save_outcome(shared::fail("Failed to write config file"),
                                                        app_->settings_save);
        (void)accounts.save_state->tell(
            {launcher::auth::account_store::StoreNotice::Kind::moved_aside,
             shared::paths::utf8_text(data / "auth_data.json.2026-12-16T23-00-00Z.bad")});
        app_->instance_storage.notice = shared::json::FileNotice{shared::json::FileNotice::Kind::unreadable,
                                                                 shared::paths::utf8_text(data / "local_instances.json")};
    }
    if (scene_ == "account_save") {
        // "config.json" became a folder after start, so the player's account choice
        // was not saved: the account panel's own failure line, which stays, as every
        // later save fails too. The folder goes with the scene, and a settings file
        // that was there comes back.
        if (auto settings_dir = launcher::utils::checked::app_data_dir()) {
            config_folder_ = *settings_dir / "config.json";
            std::error_code ignored;
            fs::rename(config_folder_, kept_config(config_folder_), ignored);
            fs::create_directories(config_folder_, ignored);
        }
        // The save goes into auth_state.settings_save, the account panel's record, not into
        // app_->settings_save.
        launcher::app::settings_save::save_settings(config, app_->auth_state.settings_save);
    }
    if (scene_ == "memory") {
        // The 4096M heap is set before the instance settings open, so that the dialog starts with
        // it.
        config.xmx[instance_] = "4096M";
        launcher::app::instance_settings_state::open_instance_settings(app_->settings_state, instance_, config);
    }
    if (scene_ == "new") {
        auto& dialog = app_->new_instance_state;
        ni::NewInstanceCatalogues catalogues;
        for (const char* version : {"1.20.1", "1.19.4", "1.18.2"}) {
            shared::version::version_manifest::VersionInfo game;
            game.id = version;
            catalogues.version_manifest.versions.push_back(game);
        }
        dialog.catalogues = std::move(catalogues);
        // Two Fabric loaders; the first matches the loader_version chosen below.
        ni::FabricLoaders loaders(2);
        loaders[0].loader.version = "0.15.11";
        loaders[1].loader.version = "0.14.24";
        dialog.fabric_loaders = std::move(loaders);
        dialog.new_dialog_open = true;
        dialog.instance_name = "Skyblock";
        dialog.game_version = "1.20.1";
        dialog.loader = "Fabric";
        dialog.loader_version = "0.15.11";
    }
    if (scene_ == "delete") {
        app_->new_instance_state.delete_dialog_open = true;
        app_->new_instance_state.delete_selection = instance_;
    }
    if (scene_ == "java") {
        // Drops the Java check task and fixes the status at NotInstalled.
        app_->java_state.check_task.reset();
        app_->java_state.status = launcher::app::java_state::JavaStatus::NotInstalled;
        // A download that waits on a loopback port nobody answers quickly.
        app_->java_state.download_options.catalogue_url = "http://127.0.0.1:9";
        // Shows 74 of 190 MiB (1048576 bytes each), about 39 percent done.
        app_->java_state.download_progress->set_total(190 * 1048576ULL);
        app_->java_state.download_progress->inc(74 * 1048576ULL);
        // The download task only sleeps until it is stopped, so the progress stays as set above.
        app_->java_state.download_task.emplace(
            *app_->runtime,
            [](std::stop_token stop) {
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return launcher::app::java_state::JavaDownloadResult{};
            },
            [] {}, [](shared::Error) { return launcher::app::java_state::JavaDownloadResult{}; });
        app_->java_state.download_progress->set_message(shared::LangMessage::DownloadingJava());
    }
    if (scene_ == "running") {
        const auto& jars = test_support::fake_game_jars();
        // Lays out the game jar and the greeter library at the paths the metadata names,
        // overwriting copies from an earlier run.
        fs::create_directories(data / "versions/fake");
        fs::copy_file(jars.game, data / "versions/fake/fake.jar", fs::copy_options::overwrite_existing);
        fs::create_directories(data / "libraries/org/example/greeter/1.0");
        fs::copy_file(jars.library, data / "libraries/org/example/greeter/1.0/greeter-1.0.jar",
                      fs::copy_options::overwrite_existing);
        fs::create_directories(data / "instances" / instance_);
        // Ends by itself within a minute, should the window be closed without on_exit.
        test_support::write_fake_game_mode(data / "instances" / instance_, "await never");
        // This instance uses the test JDK with a 128M heap; discovery is pointed at a folder under
        // data that the scene never creates.
        config.java_paths[instance_] = test_support::test_jdk().java.string();
        config.xmx[instance_] = "128M";
        app_->java_state.discovery.jvm_root = data / "none";
    }
}

}  // namespace scenes
