/*
 * Tests reading and saving the launcher's runtime configuration file, config.json. The fixture
 * gives each test a fresh config folder plus a separate log folder with logging set up, and most
 * saves are checked by reading the file back into an equal Config. Reading is all-or-nothing: a
 * file that is not a complete, well-formed record yields the default Config and stays untouched
 * until the next save sets it aside as config.json.bad. Saving pretty-prints with two-space
 * indents, writes absent optional keys as null and leaves only config.json in the folder. The
 * auth-profile helpers act on the entry keyed by the selected instance name, and when no instance
 * is selected they warn instead of saving.
 */
#include "config/runtime_config.hpp"

#include <filesystem>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/app_dirs.hpp"

namespace {

namespace fs = std::filesystem;
namespace rc = launcher::config::runtime_config;
using test_support::read_file;
using test_support::write_file;

// The six keys a file must hold, with one entry in each map.
constexpr const char* complete_file = R"({
  "java_paths": {"Inst": "C:\\Java\\bin\\javaw.exe"},
  "xmx": {"Inst": "4096M"},
  "use_native_glfw": {"Inst": true},
  "lang": "Russian",
  "hide_launcher_after_launch": false,
  "auth_profiles": {"Inst": {"auth_backend_id": "microsoft", "username": "Steve"}}
})";

// The exact text a default Config saves as: keys in a fixed order, optional values null, and no
// line break after the closing brace.
constexpr const char* default_text = R"({
  "java_paths": {},
  "assets_dir": null,
  "data_dir": null,
  "xmx": {},
  "use_native_glfw": {},
  "selected_instance_name": null,
  "lang": "English",
  "hide_launcher_after_launch": true,
  "auth_profiles": {}
})";

class ConfigFile : public testing::Test {
protected:
    // Logs go to this test's own log folder, so log() sees only the warnings written during this
    // test.
    void SetUp() override { shared::logs::init_logging(log_dir_ / "launcher.log"); }

    fs::path file() const { return dir_ / "config.json"; }
    void write(std::string_view text) const { write_file(file(), text); }
    // Used only where reading is expected to succeed. Tests that expect a read error call
    // read_config directly and inspect the error.
    rc::Config load() const { return rc::read_config(dir_.path()).value(); }
    std::string log() const { return read_file(log_dir_ / "launcher.log"); }
    // Counts everything in the config folder. This shows that a read creates nothing and that a
    // save leaves no extra file beside config.json.
    std::size_t entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++n;
        return n;
    }

    test_support::TempDir dir_;
    test_support::TempDir log_dir_;
};

TEST_F(ConfigFile, NoFileGivesTheDefaultsAndCreatesNothing) {
    const rc::Config config = load();
    EXPECT_EQ(config, rc::Config{});
    EXPECT_EQ(config.lang, shared::Language::English);
    EXPECT_TRUE(config.hide_launcher_after_launch);
    EXPECT_FALSE(config.selected_instance_name);
    EXPECT_EQ(entries(), 0u);
}

// Only assets_dir, data_dir and selected_instance_name may be left out; the other six keys must
// all be present.
TEST_F(ConfigFile, CompleteFileReadsWithOptionalKeysAbsent) {
    write(complete_file);
    const rc::Config config = load();
    EXPECT_EQ(config.java_paths.at("Inst"), "C:\\Java\\bin\\javaw.exe");
    EXPECT_EQ(config.xmx.at("Inst"), "4096M");
    EXPECT_TRUE(config.use_native_glfw.at("Inst"));
    EXPECT_EQ(config.lang, shared::Language::Russian);
    EXPECT_FALSE(config.hide_launcher_after_launch);
    EXPECT_EQ(config.auth_profiles.at("Inst"), (rc::AuthProfile{"microsoft", "Steve"}));
    EXPECT_FALSE(config.assets_dir);
    EXPECT_FALSE(config.data_dir);
    EXPECT_FALSE(config.selected_instance_name);
}

// Every file that is not a complete record gives the whole default record and is
// left as it is.
TEST_F(ConfigFile, IncompleteOrWrongFilesGiveTheDefaults) {
    const std::string complete = complete_file;
    // Substitutes the first occurrence of `from` in a copy of the complete file, so each case
    // differs from a valid record in exactly one place.
    auto replace = [&](std::string_view from, std::string_view to) {
        std::string text = complete;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The cases are: a required key missing, empty or blank text, leading bytes before the JSON,
    // trailing text, lang with the wrong case or an unknown language, xmx as a number, a boolean
    // as null, a repeated top-level key, a repeated key inside a profile, a missing username, a
    // missing or null map, and a truncated object.
    const std::string cases[] = {
        R"({"lang": "Russian"})",
        "",
        "   \n",
        "\xEF\xBB\xBF" + complete,
        complete + " x",
        replace(R"("lang": "Russian")", R"("lang": "russian")"),
        replace(R"("lang": "Russian")", R"("lang": "German")"),
        replace(R"("4096M")", "4096"),
        replace("false", "null"),
        replace(R"("lang": "Russian",)", R"("lang": "Russian", "lang": "Russian",)"),
        replace(R"("username": "Steve")", R"("username": "Steve", "username": "Alex")"),
        replace(R"(, "username": "Steve")", ""),
        replace(R"("java_paths": {"Inst": "C:\\Java\\bin\\javaw.exe"},)", ""),
        replace(R"("xmx": {"Inst": "4096M"})", R"("xmx": null)"),
        complete.substr(0, complete.size() - 1),
    };
    for (const std::string& text : cases) {
        write(text);
        // The read must neither rewrite nor move a rejected file; it still holds exactly what was
        // written.
        EXPECT_EQ(load(), rc::Config{}) << text;
        EXPECT_EQ(read_file(file()), text);
    }
}

TEST_F(ConfigFile, ExtraKeysAreDroppedAndAbsentOptionalsWrittenAsNull) {
    const std::string complete = complete_file;
    // Dropping the last two characters removes the closing "\n}" so extra keys can be appended.
    // "Lang" differs from "lang" only in case, so it counts as an unknown extra key rather than a
    // repeat, and the record still reads.
    write(complete.substr(0, complete.size() - 2) + R"(, "window": {"x": [1, 2]}, "Lang": 5})");
    rc::Config config = load();
    EXPECT_EQ(config.lang, shared::Language::Russian);
    ASSERT_TRUE(rc::save_config(config, dir_.path()));
    const std::string saved = read_file(file());
    EXPECT_EQ(saved.find("window"), std::string::npos);
    EXPECT_EQ(saved.find("Lang"), std::string::npos);
    // Optional keys absent from the input are written back as null, in their fixed places among
    // the other keys.
    EXPECT_NE(saved.find("\n  \"assets_dir\": null,\n  \"data_dir\": null,\n"), std::string::npos);
    EXPECT_NE(saved.find("\n  \"selected_instance_name\": null,\n"), std::string::npos);
    EXPECT_EQ(load(), config);
}

TEST_F(ConfigFile, RepeatedInstanceNameKeepsTheLastValue) {
    std::string text = complete_file;
    // 17 is the length of {"Inst": "4096M"}. Unlike a repeated top-level key, which rejects the
    // file, a repeated instance name inside a map keeps its last value, leaving two entries.
    text.replace(text.find(R"({"Inst": "4096M"})"), 17, R"({"Inst": "1024M", "Other": "512M", "Inst": "2048M"})");
    write(text);
    const rc::Config config = load();
    EXPECT_EQ(config.xmx.size(), 2u);
    EXPECT_EQ(config.xmx.at("Inst"), "2048M");
}

TEST_F(ConfigFile, StoredBackendIdentifiersAreMadeCanonical) {
    std::string text = complete_file;
    // 11 is the length of the quoted backend id, quotes included. The longer stored identifier is
    // reduced to its canonical form on read, and that canonical form is what a later save writes.
    text.replace(text.find("\"microsoft\""), 11, "\"elyby_client_secretpart\"");
    write(text);
    rc::Config config = load();
    EXPECT_EQ(config.auth_profiles.at("Inst").auth_backend_id, "elyby_client");
    ASSERT_TRUE(rc::save_config(config, dir_.path()));
    EXPECT_NE(read_file(file()).find(R"("auth_backend_id": "elyby_client",)"), std::string::npos);
}

TEST_F(ConfigFile, UnknownBackendIdentifierReadsAsMicrosoftWithAWarning) {
    std::string text = complete_file;
    // Backend ids are matched by case, so this differently cased id is unknown. It falls back to
    // the default id and logs a warning that names the id as stored.
    text.replace(text.find("\"microsoft\""), 11, "\"Microsoft\"");
    write(text);
    EXPECT_EQ(load().auth_profiles.at("Inst").auth_backend_id, "microsoft");
    EXPECT_NE(log().find("WARN - Unknown auth backend id: Microsoft\n"), std::string::npos);
}

TEST_F(ConfigFile, SavedTextIsPrettyPrintedExactly) {
    rc::Config config;
    config.java_paths["Inst"] = "C:\\Java\\bin\\javaw.exe";
    config.assets_dir = "D:\\Games\\assets";
    config.xmx["Inst"] = "4096M";
    config.use_native_glfw["Inst"] = true;
    config.selected_instance_name = "Inst \"1\"";
    config.lang = shared::Language::Russian;
    config.hide_launcher_after_launch = false;
    config.auth_profiles["Inst"] = rc::AuthProfile{"telegram_https://t.example", "Ст\teve\x01"};
    ASSERT_TRUE(rc::save_config(config, dir_.path()));
    EXPECT_EQ(read_file(file()), R"({
  "java_paths": {
    "Inst": "C:\\Java\\bin\\javaw.exe"
  },
  "assets_dir": "D:\\Games\\assets",
  "data_dir": null,
  "xmx": {
    "Inst": "4096M"
  },
  "use_native_glfw": {
    "Inst": true
  },
  "selected_instance_name": "Inst \"1\"",
  "lang": "Russian",
  "hide_launcher_after_launch": false,
  "auth_profiles": {
    "Inst": {
      "auth_backend_id": "telegram_https://t.example",
      "username": "Ст\teve\u0001"
    }
  }
})");
    EXPECT_EQ(load(), config);
}

TEST_F(ConfigFile, DefaultRecordIsSavedWithEmptyMapsAndNoLineBreakAtTheEnd) {
    ASSERT_TRUE(rc::save_config(rc::Config{}, dir_.path()));
    EXPECT_EQ(read_file(file()), default_text);
    EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
}

// A truncated file reads as the defaults, and the read leaves it alone. The save then moves it to
// config.json.bad and logs a warning carrying the parser's line and column.
TEST_F(ConfigFile, BrokenFileIsSetAsideBeforeASaveReplacesIt) {
    write("{\"lang\": \"Russian\"");
    rc::Config config = load();
    EXPECT_EQ(read_file(file()), "{\"lang\": \"Russian\"");  // untouched until the save
    config.selected_instance_name = "Inst";
    ASSERT_TRUE(rc::save_config(config, dir_.path()));
    EXPECT_EQ(read_file(dir_ / "config.json.bad"), "{\"lang\": \"Russian\"");
    EXPECT_EQ(load(), config);
    EXPECT_NE(log().find("WARN - Config file "), std::string::npos);
    EXPECT_NE(log().find("EOF while parsing an object at line 1 column 18"), std::string::npos);

    // A file the launcher itself wrote is simply replaced.
    ASSERT_TRUE(rc::save_config(rc::Config{}, dir_.path()));
    // The earlier .bad copy stays as it was; only the readable file was overwritten.
    EXPECT_EQ(read_file(dir_ / "config.json.bad"), "{\"lang\": \"Russian\"");
    EXPECT_EQ(read_file(file()), default_text);
}

// A profile comes back only when an instance is selected and the map holds an entry for that exact
// name.
TEST_F(ConfigFile, SelectedProfile) {
    rc::Config config;
    EXPECT_FALSE(rc::selected_auth_profile(config));
    config.auth_profiles["A"] = rc::AuthProfile{"offline", "a"};
    EXPECT_FALSE(rc::selected_auth_profile(config));
    config.selected_instance_name = "B";
    EXPECT_FALSE(rc::selected_auth_profile(config));
    config.selected_instance_name = "A";
    EXPECT_EQ(rc::selected_auth_profile(config), (rc::AuthProfile{"offline", "a"}));
}

// Reports success even though it changes nothing and writes no file; the only trace is the
// warning.
TEST_F(ConfigFile, SetWithoutSelectionWarnsAndSavesNothing) {
    rc::Config config;
    ASSERT_TRUE(rc::set_selected_auth_profile(config, rc::AuthProfile{"offline", "a"}, dir_.path()));
    EXPECT_TRUE(config.auth_profiles.empty());
    EXPECT_EQ(entries(), 0u);
    EXPECT_NE(log().find("WARN - Failed to set selected auth profile: no selected instance name\n"), std::string::npos);
}

// Only the selected instance's entry is replaced; other instances' profiles are kept, and the
// result is saved.
TEST_F(ConfigFile, SetReplacesTheSelectedInstancesProfileAndSaves) {
    rc::Config config;
    config.selected_instance_name = "A";
    config.auth_profiles["A"] = rc::AuthProfile{"offline", "old"};
    config.auth_profiles["B"] = rc::AuthProfile{"offline", "b"};
    ASSERT_TRUE(rc::set_selected_auth_profile(config, rc::AuthProfile{"microsoft", "new"}, dir_.path()));
    EXPECT_EQ(config.auth_profiles.at("A"), (rc::AuthProfile{"microsoft", "new"}));
    EXPECT_EQ(config.auth_profiles.at("B"), (rc::AuthProfile{"offline", "b"}));
    EXPECT_EQ(load(), config);
}

TEST_F(ConfigFile, ClearWithoutSelectionWarnsAndSavesNothing) {
    rc::Config config;
    config.auth_profiles["A"] = rc::AuthProfile{"offline", "a"};
    ASSERT_TRUE(rc::clear_selected_auth_profile(config, dir_.path()));
    EXPECT_EQ(config.auth_profiles.size(), 1u);
    EXPECT_EQ(entries(), 0u);
    EXPECT_NE(log().find("WARN - Failed to clear selected auth profile: no selected instance name\n"), std::string::npos);
}

// Clearing saves even when the selected instance has no profile left, so a deleted file is written
// again.
TEST_F(ConfigFile, ClearRemovesTheProfileAndSavesEvenWithoutOne) {
    rc::Config config;
    config.selected_instance_name = "A";
    config.auth_profiles["A"] = rc::AuthProfile{"offline", "a"};
    config.java_paths["A"] = "java";
    ASSERT_TRUE(rc::clear_selected_auth_profile(config, dir_.path()));
    EXPECT_TRUE(config.auth_profiles.empty());
    EXPECT_EQ(load(), config);

    fs::remove(file());
    ASSERT_TRUE(rc::clear_selected_auth_profile(config, dir_.path()));
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(ConfigFile, FileStaysInTheApplicationDirectoryWhateverDataDirSays) {
    // Points the data-home variable at the temporary folder. save_config without a folder argument
    // then writes under the application directory derived from it, and the data_dir field is not
    // used for the file's location.
    test_support::ScopedEnv xdg(test_support::data_home_variable, dir_.path().string());
    test_support::TempDir elsewhere;
    rc::Config config;
    config.data_dir = elsewhere.path().string();
    ASSERT_TRUE(rc::save_config(config));
    EXPECT_TRUE(fs::exists(dir_ / "almaroq_launcher" / "config.json"));
    EXPECT_EQ(rc::read_config(launcher::utils::checked::app_data_dir().value()).value(), config);
    EXPECT_FALSE(fs::exists(elsewhere / "config.json"));
}

// A file that is there but cannot be read as text is an error that names its cause.
TEST_F(ConfigFile, UnreadableFileIsAnError) {
    // make puts the failing state in place of config.json.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;  // a regular expression
    };
    const Case cases[] = {
        {"invalid UTF-8",
         [&] {
             std::string text = complete_file;
             // Replaces the name with bytes that, according to the expected message, are not valid
             // UTF-8.
             text.replace(text.find("Steve"), 5, "St\xFF\xFE");
             write(text);
         },
         "Failed to read config file: stream did not contain valid UTF-8"},
        {"folder in the file's place", [&] { fs::create_directory(file()); }, "Failed to read config file: .*os error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears either the file or the folder left by the previous case.
        fs::remove_all(file());
        c.make();
        const auto config = rc::read_config(dir_.path());
        ASSERT_FALSE(config);
        // A regular expression is used because the text of the operating system's error differs
        // from one system to another.
        EXPECT_THAT(config.error().message(), testing::ContainsRegex(c.message));
    }
}

// A save that cannot write gives its failure and leaves what is on disk as it was.
TEST_F(ConfigFile, FailedWriteIsAnErrorAndKeepsTheFile) {
    rc::Config config;
    config.lang = shared::Language::Russian;
    struct Case {
        const char* name;
        std::function<fs::path()> block;  // gives the folder to save into
    };
    // The first case saves into a folder that does not exist. The second puts a non-empty folder
    // named config.json where the file should go.
    const Case cases[] = {
        {"missing folder", [&] { return dir_.path() / "missing"; }},
        {"folder in the file's place",
         [&] {
             fs::create_directories(dir_.path() / "taken" / std::string(rc::config_file_name) / "inside");
             return dir_.path() / "taken";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = c.block();
        const shared::Status saved = rc::save_config(config, dir);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "Failed to write config file");
        EXPECT_THAT(saved.error().detailed(), testing::HasSubstr("os error"));
        // The missing folder is never created. In the other case the blocking folder and its
        // contents must survive the failed save.
        if (fs::exists(dir)) {
            EXPECT_TRUE(fs::is_directory(dir / std::string(rc::config_file_name) / "inside"));
        }
    }
}

}  // namespace
