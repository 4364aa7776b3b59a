#pragma once
// A stand-in for the game: small Java programs, compiled by the test with the JDK's
// javac and packed with jar, that report what a launch gave them. On Windows, where
// there is no JDK, the jars are text files and the test JDK's java is a stand-in
// program that does what the Java classes do (tests/helpers/fake_java.cpp).
//
// The game's main class fake.Main runs in its working directory (the instance
// directory) and does what the file "fake_game_mode" there says (one line):
//   exit <code> [<ms>]  reports, then exits with <code> (first running <ms>
//                   milliseconds, so that a player sees it run)
//   sleep           sleeps for ever (for killing)
//   await <name>    waits, 60 seconds at most, until the file <name> appears in its
//                   working directory, then reports and exits with 0 (3 when the
//                   file never came, without a report)
// Before that it writes "game out" to standard output and "game err" to standard
// error. Its report, "fake_game_report" in the working directory (written whole,
// by a rename), holds its arguments, the JVM's input arguments, its user.dir,
// java.class.path and java.library.path, what the agent's premain was given (when
// it ran), the value of FAKE_GAME_ENV and the greeting of the library class it
// calls, which only resolves when the library jar is on the class path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr std::string_view FAKE_GAME_MAIN_CLASS = "fake.Main";
// The environment variable whose value the game reports, to show that it inherits
// the launcher's environment.
inline constexpr std::string_view FAKE_GAME_ENV = "ALMAROQ_FAKE_GAME_MARKER";
inline constexpr std::string_view FAKE_GAME_GREETING = "hello from the library";

struct FakeGameJars {
    std::filesystem::path game;     // fake.Main
    std::filesystem::path library;  // fakelib.Greeter, which fake.Main calls
    std::filesystem::path agent;    // an agent jar whose Premain-Class is fake.Agent
};

// Built on first use and kept beside the test executable (keyed by the sources),
// so the test processes of one build share them.
const FakeGameJars& fake_game_jars();

void write_fake_game_mode(const std::filesystem::path& instance_dir, std::string_view mode);

struct FakeGameReport {
    std::vector<std::string> args;
    std::vector<std::string> jvm_args;
    std::string user_dir;
    std::string class_path;
    std::string library_path;
    std::optional<std::string> agent_args;  // absent when no agent ran
    std::optional<std::string> env_marker;  // absent when the variable was not set
    std::string greeting;
};

// The report the game left in `instance_dir`, or nothing when there is none yet.
std::optional<FakeGameReport> read_fake_game_report(const std::filesystem::path& instance_dir);

}  // namespace test_support
