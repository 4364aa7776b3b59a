// The instance settings dialog through the main panel: the Java choice through a
// scripted file chooser with a Java check of the chosen file, and the memory slider.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/instance_settings_state.hpp"
#include "app/launcher_app.hpp"
#include "shared/json/writer.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_program.hpp"
#include "support/generate_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/sha1.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = launcher::app;
namespace iss = app::instance_settings_state;
using app::recording_ui::ItemKind;
using shared::version::version_manifest::VersionInfo;
using test_support::Reply;
using test_support::sha1_hex;
using ::testing::HasSubstr;

// A stand-in for a Java executable that prints `version_text` on standard error.
fs::path fake_java(const fs::path& dir, const std::string& version_text) {
    return test_support::fake_program(dir, "java", version_text);
}

// `path` as the settings file holds it: a JSON string, Windows backslashes doubled.
std::string as_json(const fs::path& path) {
    std::string out;
    shared::json::append_escaped(out, path.string());
    return out;
}

// A selected local instance "Pack" whose game version asks for Java 17, and a
// local "Other" of the same version.
class InstanceSettings : public test_support::AppFixture {
protected:
    InstanceSettings() {
        const std::string document = test_support::game_document("test-1.0", "17");
        server_.on("/v/test-1.0.json", Reply::ok(document));
        server_.on("/version_manifest.json", Reply::ok(R"({"versions":[]})"));
        VersionInfo entry;
        entry.id = "test-1.0";
        entry.url = server_.url("/v/test-1.0.json");
        entry.sha1 = sha1_hex(document);
        launcher::version::instance_storage::InstanceStorage storage;
        for (const char* name : {"Pack", "Other"}) {
            entry.name = name;
            launcher::version::instance_storage::add_local_instance(storage, entry, config_);
        }
        config_.selected_instance_name = "Pack";
        start();
        // Nothing of this machine's own Java counts: the dialog starts with no Java.
        app_->java_state.discovery.jvm_root = javas_.path() / "no-jvms";
        // The main panel's own Java check of the instance settles first.
        EXPECT_TRUE(frames_until([this] { panel(); }, [this] {
            return app_->metadata_state.metadata.contains("Pack") && !app_->java_state.check_task &&
                   app_->java_state.status != app::java_state::JavaStatus::Checking;
        }));
    }

    void panel() { app::launcher_app::show_main_panel(*app_, ui_, context_); }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) frame([this] { panel(); });
    }
    bool shows(ItemKind kind, std::string_view text) const { return find(kind, text) != nullptr; }
    std::string saved() const { return fs::exists(config_file()) ? test_support::read_file(config_file()) : ""; }
    // Chooses `name` in the instance selector and waits until its metadata is in.
    void select(const std::string& name) {
        ui_.click(name);
        ASSERT_TRUE(frames_until([this] { panel(); }, [&] {
            return app_->config.selected_instance_name == name && app_->metadata_state.metadata.contains(name) &&
                   !app_->metadata_state.task;
        }));
    }
    void open() {
        ui_.click("\xE2\x9A\x99");
        frames();
        ASSERT_TRUE(shows(ItemKind::Window, "Instance settings"));
    }

    test_support::TempDir javas_;
    test_support::ScopedEnv no_search_path_{"PATH", ""};
};

TEST_F(InstanceSettings, OpeningShowsTheStoredChoicesAndWritesNothing) {
    app_->config.xmx.erase("Pack");
    const std::string before = saved();
    open();
    EXPECT_TRUE(shows(ItemKind::Label, "No Java path selected"));
    EXPECT_DOUBLE_EQ(find(ItemKind::Slider, "memory")->number,
                     std::min(1.0, (4096.0 - 512.0) / static_cast<double>(iss::memory_span_mb(iss::machine_memory_mb()))));
    EXPECT_FALSE(app_->config.xmx.contains("Pack"));
    EXPECT_EQ(saved(), before);
    // Open already: the button waits until the window closes.
    EXPECT_FALSE(find(ItemKind::Button, "\xE2\x9A\x99")->enabled);
    ui_.close_window("instance_settings");
    frames();
    EXPECT_FALSE(shows(ItemKind::Window, "Instance settings"));
    EXPECT_TRUE(find(ItemKind::Button, "\xE2\x9A\x99")->enabled);
}

TEST_F(InstanceSettings, AChosenJavaOfTheRightVersionIsStored) {
    const fs::path java = fake_java(javas_.path() / "17", "openjdk version \"17.0.2\" 2022-01-18\n");
    chooser_answers_.push_back(java);
    open();
    ui_.click("Select Java path");
    frames();
    EXPECT_TRUE(shows(ItemKind::Label, "Selected Java path:"));
    EXPECT_TRUE(shows(ItemKind::Label, java.string()));
    EXPECT_EQ(app_->config.java_paths.at("Pack"), java.string());
    EXPECT_THAT(saved(), HasSubstr(as_json(java)));
}

TEST_F(InstanceSettings, AWrongOrBrokenJavaIsRefusedAndTheStoredOneKept) {
    app_->config.java_paths["Pack"] = "/opt/good/java";
    chooser_answers_.push_back(fake_java(javas_.path() / "8", "java version \"1.8.0_401\"\n"));
    chooser_answers_.push_back(fake_java(javas_.path() / "none", "not a java at all\n"));
    open();
    EXPECT_TRUE(shows(ItemKind::Label, "/opt/good/java"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ui_.click("Select Java path");
        frames();
        EXPECT_TRUE(shows(ItemKind::Label, "Invalid Java Installation"));
        EXPECT_EQ(app_->config.java_paths.at("Pack"), "/opt/good/java");
    }
    // Closed without a file: nothing changes.
    ui_.click("Select Java path");
    frames();
    EXPECT_TRUE(shows(ItemKind::Label, "Invalid Java Installation"));
}

TEST_F(InstanceSettings, TheSliderWritesOnlyWhatThePlayerChose) {
    open();
    ui_.set_slider("memory", 0.5);
    frames(1);
    EXPECT_EQ(app_->config.xmx.at("Pack"), iss::memory_slider_text(0.5));
    EXPECT_THAT(saved(), HasSubstr(iss::memory_slider_text(0.5)));
    ui_.type_slider("memory", "2G");
    frames(1);
    EXPECT_DOUBLE_EQ(app_->settings_state.memory_fraction, iss::parse_memory_slider_text("2G"));
    EXPECT_EQ(app_->config.xmx.at("Pack"), iss::memory_slider_text(iss::parse_memory_slider_text("2G")));
    // A size above the machine's memory puts the slider at its end.
    ui_.type_slider("memory", "99999999M");
    frames(1);
    EXPECT_DOUBLE_EQ(app_->settings_state.memory_fraction, 1.0);
}

TEST_F(InstanceSettings, TheWindowClosesWhenTheSelectionGoes) {
    open();
    app_->config.selected_instance_name.reset();
    frames();
    EXPECT_FALSE(app_->settings_state.is_open);
    EXPECT_FALSE(shows(ItemKind::Window, "Instance settings"));
}

// Another instance chosen while the window is open: the window goes, so neither
// the first instance's values are shown for it nor a nudge of the slider writes
// them under its name; opened again, it is the new instance's.
TEST_F(InstanceSettings, ChoosingAnotherInstanceClosesTheWindow) {
    const double span = static_cast<double>(iss::memory_span_mb(iss::machine_memory_mb()));
    // Other's metadata is at hand from the first frame after the switch.
    select("Other");
    select("Pack");
    // Pack's own Java check (which finds nothing) is over before a path is recorded.
    ASSERT_TRUE(frames_until([this] { panel(); }, [this] {
        return !app_->java_state.check_task && app_->java_state.status != app::java_state::JavaStatus::Checking;
    }));
    app_->config.xmx["Pack"] = "2048M";
    app_->config.xmx["Other"] = "8192M";
    app_->config.java_paths["Pack"] = "/opt/pack/java";
    open();
    EXPECT_TRUE(shows(ItemKind::Label, "/opt/pack/java"));

    ui_.click("Other");
    frames(1);
    ASSERT_EQ(app_->config.selected_instance_name, "Other");
    ui_.set_slider("memory", 0.9);
    frames();
    EXPECT_FALSE(app_->settings_state.is_open);
    EXPECT_FALSE(shows(ItemKind::Window, "Instance settings"));
    EXPECT_FALSE(shows(ItemKind::Label, "/opt/pack/java"));
    EXPECT_EQ(ui_.pending_actions(), 1u);  // no slider to nudge
    EXPECT_EQ(app_->config.xmx.at("Other"), "8192M");
    EXPECT_EQ(app_->config.xmx.at("Pack"), "2048M");
    EXPECT_FALSE(app_->config.java_paths.contains("Other"));

    ui_.click("\xE2\x9A\x99");
    frame([this] { panel(); });
    ASSERT_TRUE(shows(ItemKind::Window, "Instance settings"));
    EXPECT_TRUE(shows(ItemKind::Label, "No Java path selected"));
    // The nudge scripted above lands now, on the instance the window is open for.
    EXPECT_EQ(app_->config.xmx.at("Other"), iss::memory_slider_text(0.9));
    EXPECT_EQ(app_->config.xmx.at("Pack"), "2048M");
    ui_.close_window("instance_settings");
    frames();
    app_->config.xmx["Other"] = "8192M";
    open();
    EXPECT_DOUBLE_EQ(find(ItemKind::Slider, "memory")->number, std::min(1.0, (8192.0 - 512.0) / span));
}

}  // namespace
