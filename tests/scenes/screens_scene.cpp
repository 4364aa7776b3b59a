// Opens the launcher window with the launcher's screens in one prepared state, for
// screenshots under Xvfb (scripts/screenshot with ALMAROQ_LAUNCHER_EXE pointing
// here). Usage: screens_scene SCENE [ru] [light]; scenes: accounts, add, login, launch,
// java, running, names (the launch scene with an instance and a player named in
// Greek, Chinese and symbols); "light" draws the light theme whatever the system prefers, else
// the dark one. Everything runs against a temporary data folder; nothing reaches the
// network, and the game of "running" is a Java that ends by itself within a minute.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/launcher_app.hpp"
#include "platform/console_events.hpp"
#include "app/unified_app.hpp"
#include "shared/logs.hpp"
#include "support/fake_game.hpp"
#include "support/jdk.hpp"
#include "utils/window_icon.hpp"
#include "window/window.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = launcher::app::launcher_app;
namespace eb = shared::version::extra_version_metadata;
namespace vm = shared::version::version_metadata;
using launcher::app::auth_state::AccountStatus;

constexpr const char* INSTANCE = "Survival 1.20.1";
constexpr const char* NAMED_INSTANCE = "Ωμέγα ★ 服务器 ✓";
constexpr const char* NAMED_PLAYER = "Σπύρος ✓";

// The game of the "running" scene, for the signal that ends the scene (the
// screenshot script's kill): the game goes with it.
std::mutex running_mutex;
std::weak_ptr<launcher::app::launch_state::RunningGame> running_game;

void end_scene() {
    std::shared_ptr<launcher::app::launch_state::RunningGame> game;
    {
        const std::lock_guard lock(running_mutex);
        game = running_game.lock();
    }
    if (game) {
        const std::lock_guard lock(game->mutex);
        (void)game->process.kill();
    }
    std::_Exit(0);
}

class Scene final : public launcher::window::WindowApp {
public:
    Scene(launcher::app::gui_context::GuiContextHandle context, std::string scene, shared::Language language,
          fs::path data)
        : context_(std::move(context)), scene_(std::move(scene)),
          instance_(scene_ == "names" ? NAMED_INSTANCE : INSTANCE), player_(scene_ == "names" ? NAMED_PLAYER : "Steve") {
        launcher::config::runtime_config::Config config;
        config.lang = language;
        config.data_dir = data.string();
        config.hide_launcher_after_launch = false;
        app_ = la::LauncherApp::create(std::move(config), context_, false, {});
        app_->manifest_state.task.reset();
        app_->new_instance_state.catalogue_task.reset();
        prepare(data);
    }

    void update(launcher::app::ui::Ui& ui) override {
        ui.begin_top_panel("top_panel");
        la::show_top_bar(*app_, ui, context_);
        ui.end_top_panel();
        ui.begin_central_panel(launcher::app::unified_app::launcher_card);
        la::show_main_panel(*app_, ui, context_);
        ui.end_central_panel();
        if (scene_ == "running" && !launched_) {
            launched_ = true;
            app_->launch_state.launch_pending = true;
            app_->launch_state.pending_instance = app_->config.selected_instance_name;
        }
        if (auto* running = std::get_if<launcher::app::launch_state::GameRunning>(&app_->launch_state.status)) {
            const std::lock_guard lock(running_mutex);
            running_game = running->game;
        }
    }
    void on_exit() override {
        if (auto* running = std::get_if<launcher::app::launch_state::GameRunning>(&app_->launch_state.status)) {
            (void)running->game->process.kill();
        }
    }
    std::array<float, 4> clear_color(launcher::app::ui::Color fill) const override {
        return {fill.r / 255.0F, fill.g / 255.0F, fill.b / 255.0F, 1.0F};
    }

private:
    void prepare(const fs::path& data) {
        auto& config = app_->config;
        config.selected_instance_name = instance_;
        auto metadata = std::make_shared<launcher::version::complete_version_metadata::CompleteVersionMetadata>();
        metadata->instance_name = instance_;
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
        if (scene_ != "accounts" && scene_ != "add") metadata->extra_metadata->auth_backend = eb::OfflineAuthBackend{};
        app_->metadata_state.metadata[instance_] = metadata;
        shared::version::version_manifest::VersionInfo info;
        info.id = "fake";
        info.name = instance_;
        const bool ready = scene_ == "running";
        app_->instance_storage.local_instances.push_back(
            {info, ready ? launcher::version::instance_storage::InstanceStatus::UpToDate
                         : launcher::version::instance_storage::InstanceStatus::Outdated});

        launcher::auth::auth_provider::AuthData account;
        account.access_token = "Steve";
        account.user_info = {.uuid = "0123abcd-0000-1111-2222-333344445555", .username = player_};
        auto& accounts = app_->auth_state.accounts;
        if (scene_ == "accounts" || scene_ == "add") {
            accounts.stored_accounts["microsoft"]["Steve"] = account;
            accounts.stored_accounts["offline"]["Steve"] = account;
            accounts.stored_accounts["telegram_https://auth.example.org"]["Alex"] = account;
            config.auth_profiles[instance_] = {.auth_backend_id = "offline", .username = "Steve"};
            app_->auth_state.account_status = AccountStatus::Offline;
        } else if (scene_ != "login") {
            accounts.stored_accounts["offline"][player_] = account;
            accounts.session_accounts["offline"][player_] = account;
            config.auth_profiles[instance_] = {.auth_backend_id = "offline", .username = player_};
        }
        if (scene_ == "add") {
            app_->auth_state.add_account_open = true;
            app_->auth_state.add_account_kind = 1;
        }
        if (scene_ == "login") {
            app_->auth_state.login_task.emplace(
                *app_->runtime,
                [](std::stop_token stop) {
                    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return launcher::app::auth_state::AuthTaskResult{};
                },
                [] {}, [](shared::Error) { return launcher::app::auth_state::AuthTaskResult{}; });
            app_->auth_state.auth_flow->publish_auth_url(shared::LangMessage::DeviceAuthMessage(
                "https://www.microsoft.com/link", "ABCD-EFGH"));
        }
        if (scene_ == "java") {
            app_->java_state.check_task.reset();
            app_->java_state.status = launcher::app::java_state::JavaStatus::NotInstalled;
            // A download that waits on a loopback port nobody answers quickly.
            app_->java_state.download_options.catalogue_url = "http://127.0.0.1:9";
            app_->java_state.download_progress->set_total(190 * 1048576ULL);
            app_->java_state.download_progress->inc(74 * 1048576ULL);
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
            fs::create_directories(data / "versions/fake");
            fs::copy_file(jars.game, data / "versions/fake/fake.jar", fs::copy_options::overwrite_existing);
            fs::create_directories(data / "libraries/org/example/greeter/1.0");
            fs::copy_file(jars.library, data / "libraries/org/example/greeter/1.0/greeter-1.0.jar",
                          fs::copy_options::overwrite_existing);
            fs::create_directories(data / "instances" / instance_);
            // Ends by itself within a minute, should the window be closed without on_exit.
            test_support::write_fake_game_mode(data / "instances" / instance_, "await never");
            config.java_paths[instance_] = test_support::test_jdk().java.string();
            config.xmx[instance_] = "128M";
            app_->java_state.discovery.jvm_root = data / "none";
        }
    }

    launcher::app::gui_context::GuiContextHandle context_;
    std::string scene_;
    std::string instance_;
    std::string player_;
    std::unique_ptr<la::LauncherApp> app_;
    bool launched_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: screens_scene accounts|add|login|launch|java|running|names [ru] [light]\n", stderr);
        return 2;
    }
    if (const std::error_code ec = platform::install_console_event_handler(end_scene)) {
        std::fprintf(stderr, "%s\n", ec.message().c_str());
        return 1;
    }
    const std::string scene = argv[1];
    shared::Language language = shared::Language::English;
    auto theme = launcher::window::ThemeChoice::Dark;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "ru") language = shared::Language::Russian;
        if (std::string_view(argv[i]) == "light") theme = launcher::window::ThemeChoice::Light;
    }
    // Below XDG_DATA_HOME when it is set, so that a test keeps every file in its own folder.
    const char* home = std::getenv("XDG_DATA_HOME");
    const fs::path data = (home != nullptr ? fs::path(home) : fs::temp_directory_path()) / ("almaroq_scene_" + scene);
    fs::create_directories(data);
    shared::logs::init_logging(data / "launcher.log");
    launcher::window::WindowOptions options{.title = "Almaroq Launcher", .width = 670, .height = 450,
                                            .resizable = false,
                                            .icon = launcher::utils::window_icon::load_window_icon(),
                                            .theme = theme};
    auto result = launcher::window::run_window(options, [&](launcher::app::gui_context::GuiContextHandle context) {
        return std::make_unique<Scene>(std::move(context), scene, language, data);
    });
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
