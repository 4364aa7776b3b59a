/*
 * Tests build_classpath, initial_heap_argument, the LaunchGameError texts, and launch_game, which
 * starts the test JDK on a fake game. The Launch fixture builds a data folder with library, client
 * and agent jars copied from the fake-game build. It also sets a config naming the test JDK, a
 * 128M heap and a telegram_ backend profile. The version chain has two entries: a root with
 * libraries and arguments, and a child that inherits from it and adds the main class and more
 * arguments. run() launches, waits for the exit code and reads the report the fake game writes
 * into the instance folder, while a mode file in that folder picks the game's behaviour.
 */
#include "launcher/launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/self_update.hpp"
#include "shared/logs.hpp"
#include "shared/paths.hpp"
#include "support/fake_game.hpp"
#include "support/jdk.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
using launcher::auth::auth_provider::AuthData;
using launcher::config::runtime_config::AuthProfile;
using launcher::config::runtime_config::Config;
using launcher::launcher::launch::build_classpath;
using launcher::launcher::launch::initial_heap_argument;
using launcher::launcher::launch::launch_game;
using launcher::launcher::launch::LaunchGameError;
using launcher::version::complete_version_metadata::CompleteMetadataError;
using launcher::version::complete_version_metadata::CompleteVersionMetadata;
using test_support::copy_over;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using namespace std::chrono_literals;

// Each style gives the separator and whether forward slashes become backslashes, as the expected
// Windows text in the first class path test shows.
const platform::ClasspathStyle WINDOWS_STYLE{";", true};
const platform::ClasspathStyle LINUX_STYLE{":", false};

// A library with only a Maven-style name and no downloads, so build_classpath derives its jar path
// from the name.
vm::Library library(std::string name) {
    vm::Library lib;
    lib.name = std::move(name);
    return lib;
}

// A library that lists downloads but no file of its own (natives only).
vm::Library natives_only(std::string name) {
    vm::Library lib = library(std::move(name));
    // Has downloads but no artifact. The class path tests show that such a library is skipped even
    // though no jar exists for it.
    lib.downloads = vm::LibraryDownloads{.artifact = std::nullopt, .classifiers = std::nullopt};
    return lib;
}

// ---- Class path and heap --------------------------------------------------------

class Classpath : public ::testing::Test {
protected:
    // Only libraries a and b exist on disk. Every other name the tests use is missing or a folder.
    void SetUp() override {
        write_file(libs_ / "org/example/a/1.0/a-1.0.jar", "a");
        write_file(libs_ / "org/example/b/2.0/b-2.0.jar", "b");
        write_file(jar_, "client");
    }

    TempDir dir_;
    fs::path libs_ = dir_ / "libraries";
    fs::path jar_ = dir_ / "versions/v/v.jar";
};

// b appears twice (once with an @jar suffix that maps to the same file) and a appears twice. Only
// the first of each path is kept and the natives-only entry is skipped, giving b, a, then the
// client jar.
TEST_F(Classpath, KeepsTheFirstOfEachPathAndPutsTheClientJarLast) {
    const std::vector<vm::Library> libraries{library("org.example:b:2.0"), natives_only("org.example:missing:1.0"),
                                             library("org.example:a:1.0"), library("org.example:b:2.0@jar"),
                                             library("org.example:a:1.0")};
    const std::string a = (libs_ / "org/example/a/1.0/a-1.0.jar").string();
    const std::string b = (libs_ / "org/example/b/2.0/b-2.0.jar").string();

    auto linux_text = build_classpath(libraries, libs_, jar_, LINUX_STYLE);
    ASSERT_TRUE(linux_text) << linux_text.error().message();
    EXPECT_EQ(*linux_text, b + ":" + a + ":" + jar_.string());

    auto windows_text = build_classpath(libraries, libs_, jar_, WINDOWS_STYLE);
    ASSERT_TRUE(windows_text);
    std::string expected = b + ";" + a + ";" + jar_.string();
    // The Windows text carries only backslashes, including in the client jar path.
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(*windows_text, expected);
    EXPECT_EQ(windows_text->find('/'), std::string::npos);
}

// Duplicates are dropped only among the libraries: a library naming the client jar's own file
// keeps that path first, and the client jar is still appended at the end.
TEST_F(Classpath, TheClientJarComesLastEvenWhenALibraryNamedItBefore) {
    write_file(libs_ / "v/v/1/v-1.jar", "client as a library");
    const fs::path jar = libs_ / "v/v/1/v-1.jar";
    auto text = build_classpath(std::vector<vm::Library>{library("v:v:1"), library("org.example:a:1.0")}, libs_, jar,
                                LINUX_STYLE);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, jar.string() + ":" + (libs_ / "org/example/a/1.0/a-1.0.jar").string() + ":" + jar.string());
}

// A folder is accepted as the client jar but not as a library. The folder library dir is reported
// before the absent gone, so the first failing library in order ends the build.
TEST_F(Classpath, AClientJarThatIsAFolderPassesALibraryThatIsAFolderDoesNot) {
    fs::create_directories(libs_ / "org/example/dir/1.0/dir-1.0.jar");
    const fs::path folder_jar = dir_ / "versions/w/w.jar";
    fs::create_directories(folder_jar);
    EXPECT_TRUE(build_classpath(std::vector<vm::Library>{library("org.example:a:1.0")}, libs_, folder_jar, LINUX_STYLE));

    auto text = build_classpath(std::vector<vm::Library>{library("org.example:a:1.0"), library("org.example:dir:1.0"),
                                                         library("org.example:gone:1.0")},
                                libs_, jar_, LINUX_STYLE);
    ASSERT_FALSE(text);
    const auto* error = text.error().as<LaunchGameError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, LaunchGameError::Kind::MissingLibrary);
    EXPECT_EQ(text.error().message(), "Missing library " + (libs_ / "org/example/dir/1.0/dir-1.0.jar").string());
}

struct HeapCase {
    const char* xmx;
    const char* xms;
};
// Names each parameter by its xmx in test output.
void PrintTo(const HeapCase& c, std::ostream* out) { *out << '"' << c.xmx << '"'; }

class InitialHeap : public ::testing::TestWithParam<HeapCase> {};

TEST_P(InitialHeap, IsNeverAboveTheMaximum) { EXPECT_EQ(initial_heap_argument(GetParam().xmx), GetParam().xms); }

// Reading the table: the initial heap is 512M unless the maximum is a readable smaller value.
// 256M, 262144k (256 MiB) and 300m are kept as written, unit case included, while 4096M and 1G
// give 512M. Texts that do not parse ("lots", empty, "256MB") also give 512M.
INSTANTIATE_TEST_SUITE_P(Table, InitialHeap,
                         ::testing::Values(HeapCase{"4096M", "-Xms512M"}, HeapCase{"512M", "-Xms512M"},
                                           HeapCase{"256M", "-Xms256M"}, HeapCase{"1G", "-Xms512M"},
                                           HeapCase{"262144k", "-Xms262144k"}, HeapCase{"300m", "-Xms300m"},
                                           HeapCase{"lots", "-Xms512M"}, HeapCase{"", "-Xms512M"},
                                           HeapCase{"256MB", "-Xms512M"}));

// message() gives readable text. debug() gives the Kind name with its payload quoted and
// backslashes escaped, and the Kind name alone for an empty payload.
TEST(LaunchGameErrorText, NamesItsCaseAndPayload) {
    const LaunchGameError missing{LaunchGameError::Kind::MissingLibrary, "C:\\libs\\a.jar"};
    EXPECT_EQ(missing.message(), "Missing library C:\\libs\\a.jar");
    EXPECT_EQ(missing.debug(), "MissingLibrary(\"C:\\\\libs\\\\a.jar\")");
    const LaunchGameError java{LaunchGameError::Kind::JavaPathNotFound, "My pack"};
    EXPECT_EQ(java.message(), "Java path for version My pack not found");
    EXPECT_EQ(java.debug(), "JavaPathNotFound(\"My pack\")");
    const LaunchGameError injector{LaunchGameError::Kind::MissingAuthlibInjector, {}};
    EXPECT_EQ(injector.message(), "Missing authlib injector");
    EXPECT_EQ(injector.debug(), "MissingAuthlibInjector");
}

// ---- Launching the fake game ------------------------------------------------------

constexpr std::string_view INSTANCE = "Test Instance";
// Used both in the backend id and as the agent's argument, so the report can show which one
// reached the game.
constexpr std::string_view TELEGRAM_URL = "http://127.0.0.1:9/telegram";
constexpr std::string_view TOKEN = "secret-token-123";
// Through this variable GameOutlivesTheLauncher passes its data folder to the helper process.
constexpr std::string_view HELPER_ENV = "ALMAROQ_LAUNCH_TEST_HELPER_DATA";

// A path as the launcher writes it: Windows takes either slash, and the launcher passes
// backslashes alone there, while the test joins its paths with forward ones.
std::string spelled(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Builds an argument list that is used only when the named feature is true. The expected arguments
// show has_custom_resolution on (width and height are passed) and is_demo_user off (no --demo).
vm::VariableArgument guarded(std::vector<std::string> texts, std::string feature) {
    return vm::ComplexArgument{
        .value = vm::ArgumentValue(std::in_place_index<vm::ARGUMENT_LIST>, std::move(texts)),
        .rules = {vm::Rule{.action = "allow", .os = std::nullopt, .features = vm::FeatureMap{{std::move(feature), true}}}},
    };
}

std::vector<vm::VariableArgument> plain(std::vector<std::string> texts) {
    return {texts.begin(), texts.end()};
}

class Launch : public ::testing::Test {
protected:
    // Inside the helper process the data folder comes from the parent, so both processes use the
    // same files.
    void SetUp() override {
        const char* helper_data = std::getenv(std::string(HELPER_ENV).c_str());
        prepare(helper_data != nullptr ? fs::path(helper_data) : temp_ / "data");
    }

    // Every file the launch needs, the settings and an online Telegram account.
    void prepare(fs::path data, std::string instance = std::string(INSTANCE)) {
        data_ = std::move(data);
        instance_ = std::move(instance);
        // utf8_path makes non-ASCII instance names name the right folder.
        instance_dir_ = data_ / "instances" / shared::paths::utf8_path(instance_);
        const auto& jars = test_support::fake_game_jars();
        copy_over(jars.library, greeter_jar());
        copy_over(jars.library, other_jar());
        copy_over(jars.game, client_jar());
        copy_over(jars.agent, agent_jar());
        fs::create_directories(instance_dir_);
        // Exit code 7 distinguishes the game's own exit from 0 and from the 1 a kill gives.
        test_support::write_fake_game_mode(instance_dir_, "exit 7");

        config_.data_dir = shared::paths::utf8_text(data_);
        config_.java_paths[instance_] = shared::paths::utf8_text(test_support::test_jdk().java);
        config_.xmx[instance_] = "128M";
        config_.selected_instance_name = instance_;
        // A backend id starting with telegram_ is the case that adds the agent with the URL as its
        // argument.
        select_backend(fmt::format("telegram_{}", TELEGRAM_URL));
        account_.access_token = std::string(TOKEN);
        account_.user_info = {.uuid = "0123abcd-0000-1111-2222-333344445555", .username = "Steve"};

        vm::VersionMetadata root;
        root.id = "fake-root";
        root.asset_index = shared::version::asset_metadata::AssetIndex{.id = "5"};
        // The natives-only library adds nothing to the class path, so three libraries still give
        // two class path entries.
        root.libraries = {library("org.example:greeter:1.0"), library("org.example:other:2.0"),
                          natives_only("org.example:natives:1.0")};
        // "a b" must reach the game as a single argument and "${x}", an unknown placeholder,
        // unchanged. ${clientid} becomes an empty argument.
        auto root_game = plain({"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken",
                                "${auth_access_token}", "--userType", "${user_type}", "--clientId", "${clientid}",
                                "a b", "${x}", "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
                                "--assetIndex", "${assets_index_name}"});
        root_game.push_back(guarded({"--width", "${resolution_width}", "--height", "${resolution_height}"},
                                    "has_custom_resolution"));
        root_game.push_back(guarded({"--demo"}, "is_demo_user"));
        root.arguments = vm::Arguments{
            .game = std::move(root_game),
            .jvm = plain({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}),
        };
        vm::VersionMetadata child;
        child.id = "fake-child";
        // In the launched command the root's game arguments come before the child's, and the
        // root's JVM arguments come before the child's, after the fixed options.
        child.inherits_from = "fake-root";
        child.main_class = std::string(test_support::FAKE_GAME_MAIN_CLASS);
        child.arguments = vm::Arguments{.game = plain({"--version", "${version_name}"}),
                                        .jvm = plain({"-Dfake.brand=${launcher_name}"})};
        metadata_.instance_name = instance_;
        metadata_.version_chain = {std::move(root), std::move(child)};
    }

    void select_backend(std::string id) {
        config_.auth_profiles[instance_] = AuthProfile{.auth_backend_id = std::move(id), .username = "Steve"};
    }

    fs::path greeter_jar() const { return data_ / "libraries/org/example/greeter/1.0/greeter-1.0.jar"; }
    fs::path other_jar() const { return data_ / "libraries/org/example/other/2.0/other-2.0.jar"; }
    // The client jar is named after the child's id, while the natives folder follows the root's
    // id.
    fs::path client_jar() const { return data_ / "versions/fake-child/fake-child.jar"; }
    fs::path agent_jar() const { return data_ / "libraries/authlib-injector.jar"; }
    fs::path launch_log() const { return data_ / "logs/latest_minecraft_launch.log"; }

    // Launches, waits for the game and gives its exit code and report.
    std::pair<int, test_support::FakeGameReport> run(bool online = true) {
        auto game = launch_game(metadata_, config_, account_, online);
        if (!game) {
            ADD_FAILURE() << game.error().detailed();
            return {};
        }
        auto code = game->wait();
        if (!code) {
            ADD_FAILURE() << code.error().message();
            return {};
        }
        auto report = test_support::read_fake_game_report(instance_dir_);
        if (!report) {
            ADD_FAILURE() << "no report; launch log:\n" << read_file(launch_log());
            return {*code, {}};
        }
        return {*code, std::move(*report)};
    }

    // The fixed options in launch order, with xms and xmx between the collector options and the
    // language and encoding settings.
    std::vector<std::string> expected_fixed_jvm(std::string_view xms, std::string_view xmx) const {
        return {"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC", "-XX:G1NewSizePercent=20",
                "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M",
                "-XX:+DisableExplicitGC", "-XX:+AlwaysPreTouch", "-XX:+ParallelRefProcEnabled",
                std::string(xms), std::string(xmx), "-Duser.language=en", "-Dfile.encoding=UTF-8"};
    }

    TempDir temp_;
    fs::path data_;
    std::string instance_;
    fs::path instance_dir_;
    Config config_;
    AuthData account_;
    CompleteVersionMetadata metadata_;
    // Set in the launcher's environment. The game reports it back to show that the environment was
    // inherited.
    test_support::ScopedEnv marker_{std::string(test_support::FAKE_GAME_ENV), "inherited"};
};

// A data folder, an instance and a library whose names are not ASCII: every path the
// launch builds from these texts names the files that are there (on Windows a path made
// from narrow text would read it in the ANSI code page and name other files).
TEST_F(Launch, NamesThatAreNotAsciiNameTheFilesThatAreThere) {
    // The game reads its paths in the locale's encoding on Linux.
    const test_support::ScopedEnv locale("LC_ALL", "C.UTF-8");
    // Calls prepare again to replace the default data folder and instance with non-ASCII ones.
    prepare(temp_ / "Данные лаунчера", "Демо пак");
    const fs::path demo_jar =
        data_ / "libraries" / shared::paths::utf8_path("org/пример/демо/1.0/демо-1.0.jar");
    copy_over(test_support::fake_game_jars().library, demo_jar);
    metadata_.version_chain.front().libraries.push_back(library("org.пример:демо:1.0"));

    const auto [code, report] = run();
    EXPECT_EQ(code, 7);
    using shared::paths::utf8_text;
    const std::string separator(platform::classpath_style().separator);
    EXPECT_EQ(report.class_path,
              spelled(utf8_text(greeter_jar()) + separator + utf8_text(other_jar()) + separator +
                      utf8_text(demo_jar) + separator + utf8_text(client_jar())));
    EXPECT_EQ(report.user_dir, utf8_text(instance_dir_));
    EXPECT_NE(std::find(report.args.begin(), report.args.end(), utf8_text(instance_dir_)), report.args.end());
}

TEST_F(Launch, StartsJavaWithExactlyTheCommandLineOfTheInstance) {
    // An earlier log must be replaced by this game's output, not appended to.
    write_file(launch_log(), "the previous game's output\n");
    const auto [code, report] = run();
    EXPECT_EQ(code, 7);

    // The uuid arrives without dashes. Width 925 and height 530 come from the guarded resolution
    // arguments, and the child's --version follows every root argument.
    EXPECT_EQ(report.args, (std::vector<std::string>{
                               "--username", "Steve", "--uuid", "0123abcd000011112222333344445555", "--accessToken",
                               std::string(TOKEN), "--userType", "mojang", "--clientId", "", "a b", "${x}",
                               "--gameDir", instance_dir_.string(), "--assetsDir", (data_ / "assets").string(),
                               "--assetIndex", "5", "--width", "925", "--height", "530", "--version", "fake-child"}));

    // The agent comes first, before the fixed options, and takes the backend URL as its argument.
    std::vector<std::string> jvm{fmt::format("-javaagent:{}={}", spelled(agent_jar().string()), TELEGRAM_URL)};
    for (auto& arg : expected_fixed_jvm("-Xms128M", "-Xmx128M")) jvm.push_back(std::move(arg));
    jvm.push_back("-Djava.library.path=" + spelled((data_ / "natives/fake-root").string()));
    jvm.push_back("-Dfake.brand=vedi-divarivav-urovared");
    EXPECT_EQ(report.jvm_args, jvm);

    EXPECT_EQ(report.agent_args, std::string(TELEGRAM_URL));
    const std::string separator(platform::classpath_style().separator);
    EXPECT_EQ(report.class_path, spelled(greeter_jar().string() + separator + other_jar().string() + separator +
                                         client_jar().string()));
    EXPECT_EQ(report.greeting, test_support::FAKE_GAME_GREETING);
    EXPECT_EQ(report.library_path, spelled((data_ / "natives/fake-root").string()));
    EXPECT_EQ(report.user_dir, instance_dir_.string());
    EXPECT_EQ(report.env_marker, "inherited");
    EXPECT_EQ(read_file(launch_log()), "game out\ngame err\n");
}

struct AgentCase {
    const char* what;
    bool online;
    std::optional<std::string> backend_id;  // none: no account profile for the instance
    const char* user_type;
};
void PrintTo(const AgentCase& c, std::ostream* out) { *out << c.what; }

// No agent is added and no agent file is needed in each case listed below. user_type is "offline"
// only when online is false, whatever the backend.
class LaunchWithoutAgent : public Launch, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(LaunchWithoutAgent, AddsNoAgentAndNeedsNoAgentFile) {
    fs::remove(agent_jar());
    if (GetParam().backend_id) {
        select_backend(*GetParam().backend_id);
    } else {
        config_.auth_profiles.clear();
    }
    const auto [code, report] = run(GetParam().online);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(report.agent_args, std::nullopt);
    EXPECT_EQ(report.jvm_args.front(), "-XX:+UnlockExperimentalVMOptions");
    ASSERT_GE(report.args.size(), 8U);
    // Given the root's argument order, indices 6 and 7 are --userType and its value.
    EXPECT_EQ(report.args[6], "--userType");
    EXPECT_EQ(report.args[7], GetParam().user_type);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchWithoutAgent,
    ::testing::Values(AgentCase{"offline launch of a Telegram account", false, "telegram_http://127.0.0.1:9/telegram",
                                "offline"},
                      AgentCase{"online Microsoft account", true, "microsoft", "mojang"},
                      AgentCase{"online offline account", true, "offline", "mojang"},
                      AgentCase{"no account profile", true, std::nullopt, "mojang"}));

// Breaks every check at once, then repairs them one at a time. Each error shows the order of the
// checks: libraries in chain order, the client jar, the asset index, the agent jar and then the
// Java path. The earlier log stays untouched until the launch really starts.
TEST_F(Launch, ChecksInOrderAndKeepsThePreviousLogUntilEveryCheckPasses) {
    const std::string previous = "the previous game's output\n";
    write_file(launch_log(), previous);
    fs::remove(greeter_jar());
    fs::remove(other_jar());
    // A folder at the library's path fails the same way as a missing file.
    fs::create_directories(other_jar());
    fs::remove(client_jar());
    fs::remove(agent_jar());
    auto index = std::exchange(metadata_.version_chain.front().asset_index, std::nullopt);
    const std::string java = config_.java_paths.at(std::string(INSTANCE));
    config_.java_paths.clear();

    auto expect_failure = [&](const std::string& message) {
        auto game = launch_game(metadata_, config_, account_, true);
        ASSERT_FALSE(game) << "expected: " << message;
        EXPECT_EQ(spelled(game.error().message()), spelled(message));
        EXPECT_EQ(read_file(launch_log()), previous);
    };
    expect_failure("Missing library " + greeter_jar().string());
    copy_over(test_support::fake_game_jars().library, greeter_jar());
    expect_failure("Missing library " + other_jar().string());
    // The folder must be removed before the jar can be copied to its path.
    fs::remove(other_jar());
    copy_over(test_support::fake_game_jars().library, other_jar());
    expect_failure("Missing library " + client_jar().string());
    copy_over(test_support::fake_game_jars().game, client_jar());
    expect_failure("Missing asset index");
    metadata_.version_chain.front().asset_index = std::move(index);
    expect_failure("Missing authlib injector");
    copy_over(test_support::fake_game_jars().agent, agent_jar());
    expect_failure("Java path for version Test Instance not found");
    config_.java_paths[std::string(INSTANCE)] = java;

    const auto [code, report] = run();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(read_file(launch_log()), "game out\ngame err\n");
}

// Rejects ".." as an instance name, "a/b" as the root id and "c:d" as the child id. Neither
// natives/a nor the logs folder exists afterwards, so the names are checked before any folder is
// made.
TEST_F(Launch, RefusesNamesThatWouldLeaveTheirFolders) {
    struct Case {
        std::string instance, root, child;
    };
    for (const Case& c : {Case{"..", "fake-root", "fake-child"}, Case{"Test Instance", "a/b", "fake-child"},
                          Case{"Test Instance", "fake-root", "c:d"}}) {
        CompleteVersionMetadata metadata = metadata_;
        metadata.instance_name = c.instance;
        metadata.version_chain.front().id = c.root;
        metadata.version_chain.back().id = c.child;
        config_.java_paths[c.instance] = test_support::test_jdk().java.string();
        auto game = launch_game(metadata, config_, account_, true);
        ASSERT_FALSE(game);
        EXPECT_NE(game.error().message().find("Not a plain name"), std::string::npos) << game.error().message();
    }
    EXPECT_FALSE(fs::exists(data_ / "natives/a"));
    EXPECT_FALSE(fs::exists(data_ / "logs"));
}

TEST_F(Launch, KilledGameReportsOne) {
    test_support::write_fake_game_mode(instance_dir_, "sleep");
    auto game = launch_game(metadata_, config_, account_, true);
    ASSERT_TRUE(game) << game.error().detailed();
    // try_wait gives an empty optional while the game is still running.
    auto polled = game->try_wait();
    ASSERT_TRUE(polled);
    EXPECT_EQ(*polled, std::nullopt);
    EXPECT_FALSE(game->kill());
    // A killed game's wait gives 1.
    EXPECT_EQ(game->wait(), 1);
}

TEST_F(Launch, DebugRecordsNeverShowTheTokenThatTheGameReceives) {
    {
        // The variables are set only while init_logging reads them, and the block ends before the
        // launch. Style "never" keeps colour codes out of the file.
        test_support::ScopedEnv filter("ALMAROQ_LOG", "launcher::launcher::launch=debug");
        test_support::ScopedEnv style("ALMAROQ_LOG_STYLE", "never");
        shared::logs::init_logging(temp_ / "launcher.log");
    }
    // Without an xmx value the launch warns once and uses -Xms512M and -Xmx4096M.
    config_.xmx.clear();
    // Puts the token into a guarded game argument and a JVM argument as well. The game must
    // receive it in full, while the log shows asterisks in every place.
    metadata_.version_chain.front().arguments->game.push_back(
        guarded({"--again=${auth_access_token}"}, "has_custom_resolution"));
    metadata_.version_chain.back().arguments->jvm.emplace_back(std::string("-Dtoken=${auth_access_token}"));
    const auto [code, report] = run();
    // Moves logging to another file before launcher.log is read.
    shared::logs::init_logging(temp_ / "after.log");
    EXPECT_EQ(code, 7);

    const std::string log = read_file(temp_ / "launcher.log");
    EXPECT_EQ(log.find(TOKEN), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG - Launching java " + config_.java_paths[std::string(INSTANCE)] + " with arguments [\""),
              std::string::npos);
    EXPECT_NE(log.find("\"-Dtoken=********\""), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG - Main class: fake.Main\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG - Game arguments: [\"--username\", \"Steve\""), std::string::npos);
    EXPECT_NE(log.find("\"--accessToken\", \"********\""), std::string::npos);
    const std::string warning = "WARN - No Xmx value found for version Test Instance\n";
    EXPECT_NE(log.find(warning), std::string::npos);
    // find and rfind meeting at the same place means the warning appears exactly once.
    EXPECT_EQ(log.find(warning), log.rfind(warning));

    EXPECT_NE(std::find(report.args.begin(), report.args.end(), std::string("--again=") + std::string(TOKEN)),
              report.args.end());
    EXPECT_NE(std::find(report.jvm_args.begin(), report.jvm_args.end(), "-Dtoken=" + std::string(TOKEN)),
              report.jvm_args.end());
    const auto fixed = expected_fixed_jvm("-Xms512M", "-Xmx4096M");
    EXPECT_TRUE(std::search(report.jvm_args.begin(), report.jvm_args.end(), fixed.begin(), fixed.end()) !=
                report.jvm_args.end());
}

TEST_F(Launch, AJavaThatCannotStartIsTheSystemsErrorAndAnEmptyTokenIsNotMasked) {
    {
        test_support::ScopedEnv filter("ALMAROQ_LOG", "launcher::launcher::launch=debug");
        test_support::ScopedEnv style("ALMAROQ_LOG_STYLE", "never");
        shared::logs::init_logging(temp_ / "launcher.log");
    }
    // An empty token is not masked: the log shows an empty argument and no asterisk anywhere.
    account_.access_token.clear();
    config_.java_paths[std::string(INSTANCE)] = (temp_ / "no-java").string();
    auto game = launch_game(metadata_, config_, account_, true);
    shared::logs::init_logging(temp_ / "after.log");
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().origin(), shared::ErrorOrigin::io);
    // The failed start is the system's own file-not-found error rather than a LaunchGameError.
    EXPECT_EQ(game.error().io_code(), std::errc::no_such_file_or_directory);

    const std::string log = read_file(temp_ / "launcher.log");
    EXPECT_NE(log.find("\"--accessToken\", \"\", \"--userType\""), std::string::npos) << log;
    EXPECT_EQ(log.find('*'), std::string::npos) << log;
}

// Run by GameOutlivesTheLauncher in a process of its own, which ends after the start.
TEST_F(Launch, HelperStartsTheGameAndLeaves) {
    // Skipped unless the parent passed its data folder. The helper starts a game that waits for a
    // release file, then ends without waiting for it.
    if (std::getenv(std::string(HELPER_ENV).c_str()) == nullptr) GTEST_SKIP() << "run by GameOutlivesTheLauncher";
    test_support::write_fake_game_mode(instance_dir_, "await release");
    auto game = launch_game(metadata_, config_, account_, true);
    ASSERT_TRUE(game) << game.error().detailed();
}

TEST_F(Launch, GameOutlivesTheLauncher) {
    platform::ProcessOptions helper;
    auto self = platform::current_executable_path();
    ASSERT_TRUE(self) << self.error().message();
    helper.program = *self;
    // Runs only the helper test in a new copy of this executable, with the data folder in its
    // environment.
    helper.args = {"--gtest_filter=Launch.HelperStartsTheGameAndLeaves"};
    helper.env = {{std::string(HELPER_ENV), data_.string()}};
    // The helper's output pipes reach their end only when no process holds them: a
    // game that inherited them would keep this waiting until it gave up.
    auto finished = platform::run_process(helper, platform::RunLimits{.timeout = std::chrono::minutes(2), .stop = {}});
    ASSERT_TRUE(finished) << finished.error().message();
    ASSERT_TRUE(finished->status.success()) << finished->out << finished->err;
    ASSERT_NE(finished->out.find("[       OK ] Launch.HelperStartsTheGameAndLeaves"), std::string::npos)
        << finished->out;

    // No report yet: the game is still waiting for its release file after the helper has ended.
    EXPECT_FALSE(test_support::read_fake_game_report(instance_dir_));
    write_file(instance_dir_ / "release", "");
    std::optional<test_support::FakeGameReport> report;
    // Polls every 10 ms, up to 6000 times, for the report the released game writes.
    for (int i = 0; i < 6000 && !report; ++i) {
        std::this_thread::sleep_for(10ms);
        report = test_support::read_fake_game_report(instance_dir_);
    }
    ASSERT_TRUE(report) << "the game did not outlive the launcher; its log:\n" << read_file(launch_log());
    EXPECT_EQ(report->greeting, test_support::FAKE_GAME_GREETING);
}

}  // namespace
