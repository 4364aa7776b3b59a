#pragma once
// A launcher state for screen tests: its data and settings below a temporary
// directory, a recording GUI context, services that record what they were asked
// (the file chooser answers from a script), every address on a loopback server,
// and a bounded frame loop that draws with a recording Ui until a condition holds;
// PackFixture adds one instance on that server.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/gui_context.hpp"
#include "app/launcher_app.hpp"
#include "app/recording_ui.hpp"
#include "app/services.hpp"
#include "shared/version/version_manifest.hpp"
#include "support/account_store_read.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class AppFixture : public ::testing::Test {
protected:
    static constexpr std::string_view authlib_jar = "authlib-injector bytes";

    AppFixture() {
        config_.data_dir = (home_.path() / "data").string();
        services_ = make_services();
    }

    // Builds the launcher state, which starts its catalogue fetches at once: script
    // the server first. Returns once its account store has been read.
    void start() {
        app_ = launcher::app::launcher_app::LauncherApp::create(config_, context_, false, services_);
        ASSERT_TRUE(wait_for_account_store(app_->auth_state));
    }

    launcher::app::services::Services make_services() {
        launcher::app::services::Services services;
        services.open_folder = [this](const std::filesystem::path& path) {
            opened_.push_back(path);
            return true;
        };
        services.open_url = [](std::string_view) { return true; };
        services.choose_file = [this]() -> std::optional<std::filesystem::path> {
            if (chooser_answers_.empty()) return std::nullopt;
            auto answer = chooser_answers_.front();
            chooser_answers_.pop_front();
            return answer;
        };
        services.endpoints.data_server_url = server_.base_url();
        services.endpoints.game_versions_url = server_.url("/mc/game/version_manifest_v2.json");
        services.endpoints.loaders = {.fabric_meta = server_.base_url(), .forge_files = server_.base_url(),
                                      .forge_maven = server_.base_url(), .neoforge_maven = server_.base_url()};
        services.endpoints.sync.libraries_url = server_.url("/libraries/");
        services.endpoints.sync.assets_url = server_.url("/assets/");
        server_.on("/authlib.jar", Reply::ok(std::string(authlib_jar)));
        services.endpoints.sync.authlib_injector_url = server_.url("/authlib.jar");
        services.endpoints.sync.authlib_injector_sha1 = sha1_hex(authlib_jar);
        return services;
    }

    std::filesystem::path data_dir() const { return home_.path() / "data"; }
    // Where "config.json" lies.
    std::filesystem::path config_file() const { return home_.path() / "xdg" / "almaroq_launcher" / "config.json"; }

    // Serves the data server's catalogue "version_manifest.json" listing `entries`.
    void serve_catalogue(const std::vector<shared::version::version_manifest::VersionInfo>& entries) {
        std::string body = R"({"versions":[)";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            body += fmt::format(R"({}{{"id":"{}","url":"{}","sha1":"{}","name":"{}","extra_metadata_url":null,)"
                                R"("extra_metadata_sha1":null}})",
                                i == 0 ? "" : ",", e.id, e.url, e.sha1, e.display_name());
        }
        server_.on("/version_manifest.json", Reply::ok(body + "]}"));
    }

    // Draws frames with `draw` until `done` holds after one, at most `max_frames`
    // frames about 5 ms apart; false when it never held.
    bool frames_until(const std::function<void()>& draw, const std::function<bool()>& done, int max_frames = 2000) {
        for (int i = 0; i < max_frames; ++i) {
            ui_.begin_frame();
            draw();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // One frame with `draw`.
    void frame(const std::function<void()>& draw) {
        ui_.begin_frame();
        draw();
    }

    const launcher::app::recording_ui::Item* find(launcher::app::recording_ui::ItemKind kind,
                                                  std::string_view text) const {
        return ui_.find(kind, text);
    }

    TempDir home_;
    ScopedEnv xdg_{data_home_variable, (home_.path() / "xdg").string()};
    HttpServer server_;
    launcher::config::runtime_config::Config config_;
    std::shared_ptr<launcher::app::gui_context::RecordingGuiContext> context_ =
        std::make_shared<launcher::app::gui_context::RecordingGuiContext>();
    std::vector<std::filesystem::path> opened_;
    std::deque<std::optional<std::filesystem::path>> chooser_answers_;
    launcher::app::recording_ui::RecordingUi ui_;
    launcher::app::services::Services services_;
    std::unique_ptr<launcher::app::launcher_app::LauncherApp> app_;
};

// One instance "Pack" in the data server's catalogue: the game document "test-1.0"
// with a client jar and an empty asset index, all served by the fixture's server.
class PackFixture : public AppFixture {
protected:
    PackFixture() {
        server_.on("/index.json", Reply::ok(index_));
        server_.on("/client.jar", Reply::ok(jar_));
        server_.on("/v/test-1.0.json", Reply::ok(document_));
        entry_.id = "test-1.0";
        entry_.url = server_.url("/v/test-1.0.json");
        entry_.sha1 = sha1_hex(document_);
        entry_.name = "Pack";
        serve_catalogue({entry_});
    }

    const std::string index_ = R"({"objects":{}})";
    const std::string jar_ = "game jar bytes";
    const std::string document_ = fmt::format(
        R"({{"id":"test-1.0","assetIndex":{{"id":"1","sha1":"{}","url":"{}"}},"downloads":{{"client":{{"sha1":"{}",)"
        R"("url":"{}"}}}},"libraries":[],"mainClass":"Main"}})",
        sha1_hex(index_), server_.url("/index.json"), sha1_hex(jar_), server_.url("/client.jar"));
    shared::version::version_manifest::VersionInfo entry_;
};

}  // namespace test_support
