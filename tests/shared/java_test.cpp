/*
 * Tests shared::java in three layers: reading the version out of a Java banner and matching it
 * against a wanted major version, probing an executable by running it, and discovering an
 * installation across several sources. Fake "java" scripts written into temporary directories
 * print chosen text. ScopedEnv replaces PATH for the life of a test, so a search by name sees only
 * those directories. The Discovery fixture builds a whole machine in one temporary directory and
 * swaps the registry reader for a lambda over a map, counting calls so a test can tell whether a
 * search ran. The order pinned down is: registry roots in their listed order, then the JVM folder
 * (not on Windows), then PATH, then the downloaded runtime under the java directory.
 */
#include "shared/java.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fake_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using shared::java::JavaInstallation;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace fs = std::filesystem;

// A stand-in for a Java executable: a script that prints chosen bytes on standard
// error and standard output and exits with a chosen code. The scripts name their
// tools by full path, since the tests change PATH.
fs::path fake_java(const fs::path& dir, std::string_view err, std::string_view out = "", int code = 0) {
    // The script lands at dir / program_name("java"), which is the path the tests expect back from
    // probes and discovery.
    return test_support::fake_program(dir, "java", err, out, code);
}

// The separator of PATH entries.
#ifdef _WIN32
constexpr const char* path_separator = ";";
#else
// Only used to join two directories into one PATH value when testing lookup by bare name.
constexpr const char* path_separator = ":";
#endif

// Builds a banner whose version appears quoted on the first line and unquoted again in the build
// line, so only the first quoted text may be taken; openjdk("17.0.2") must parse to "17.0.2".
std::string openjdk(std::string_view version) {
    return "openjdk version \"" + std::string(version) + "\" 2023-10-17\nOpenJDK Runtime Environment (build " +
           std::string(version) + ")\nOpenJDK 64-Bit Server VM (mixed mode)\n";
}

// ---- Reading the version text ---------------------------------------------------

struct ParseCase {
    // Becomes the generated test name through the suite's name lambda, so it must stay a valid
    // identifier.
    const char* name;
    std::string text;
    // nullopt means no line of the text holds two quotes.
    std::optional<std::string> version;
};

class ParseJavaVersion : public ::testing::TestWithParam<ParseCase> {};

// The cases fix the rule: on the first line with at least two quotes, take everything between its
// first and last quote, so "a \"b\" c \"d\"" gives b" c "d; lines with a single quote are passed
// over, a carriage return is an ordinary character and the last line needs no line feed.
TEST_P(ParseJavaVersion, FindsTheFirstQuotedTextOfALine) {
    EXPECT_EQ(shared::java::parse_java_version(GetParam().text), GetParam().version);
}

// notice_line_first shows a notice printed before the banner wins when it has quotes: the result
// is "y", not the Java version.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJavaVersion,
    ::testing::Values(
        ParseCase{"openjdk", openjdk("17.0.2"), "17.0.2"},
        ParseCase{"oracle8", "java version \"1.8.0_401\"\nJava(TM) SE Runtime Environment\n", "1.8.0_401"},
        ParseCase{"first_to_last_quote", "a \"b\" c \"d\"\n", "b\" c \"d"},
        ParseCase{"lone_quote_line_passed_over", "say \"hello\nversion \"17\"\n", "17"},
        ParseCase{"notice_line_first", "Picked up JAVA_TOOL_OPTIONS: -Dx=\"y\"\n" + openjdk("17.0.2"), "y"},
        ParseCase{"adjacent_quotes", "version \"\"\n", ""},
        ParseCase{"carriage_return_is_ordinary", "version \"1\r7\"\r\n", "1\r7"},
        ParseCase{"quote_at_end_without_line_feed", "x \"21.0.1\"", "21.0.1"},
        ParseCase{"no_quotes", "Error: could not create the VM\n", std::nullopt},
        ParseCase{"one_quote_per_line", "\"\n\"\n", std::nullopt},
        ParseCase{"empty", "", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

struct MatchCase {
    const char* version;
    const char* wanted;
    bool matches;
};

class JavaVersionMatches : public ::testing::TestWithParam<MatchCase> {};

// A version matches when it starts with the wanted text, or when it starts with "1." and the rest
// does. So "1.8.0_401" matches both "1" and "8", "21.0.1" matches "2", and "1." fails for "8"
// because the rest is empty. The comparison is on text, not numbers.
TEST_P(JavaVersionMatches, ComparesTextPrefixes) {
    EXPECT_EQ(shared::java::java_version_matches(GetParam().version, GetParam().wanted), GetParam().matches)
        << GetParam().version << " / " << GetParam().wanted;
}

INSTANTIATE_TEST_SUITE_P(Cases, JavaVersionMatches,
                         ::testing::Values(MatchCase{"17.0.2", "17", true}, MatchCase{"17.0.2", "8", false},
                                           MatchCase{"1.8.0_401", "8", true}, MatchCase{"1.8.0_401", "1", true},
                                           MatchCase{"21.0.1", "2", true}, MatchCase{"17.0.2", "1", true},
                                           MatchCase{"17", "17", true}, MatchCase{"1.8.0_392", "8", true},
                                           MatchCase{"17.0.10.7", "17", true}, MatchCase{"", "8", false},
                                           MatchCase{"11.0.2", "17", false}, MatchCase{"1.", "8", false}));

// Only non-empty runs of digits pass, so dots, signs, spaces and path pieces such as "../17" are
// all rejected; discovery relies on this before using the text as a folder name.
TEST(MajorVersionText, IsDigitsOnly) {
    EXPECT_TRUE(shared::java::is_major_version_text("8"));
    EXPECT_TRUE(shared::java::is_major_version_text("21"));
    for (const char* bad : {"", "1.8", "17 ", "../17", "a", "-1", "17/x"}) {
        EXPECT_FALSE(shared::java::is_major_version_text(bad)) << bad;
    }
}

// ---- The probe, with fake executables -------------------------------------------

struct ProbeCase {
    const char* name;
    std::string err;
    std::string out;
    int code;
    std::optional<std::string> version;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {
protected:
    // Each parameter gets its own fresh temporary directory, so fake executables from different
    // cases never overwrite each other.
    TempDir dir_;
};

// Only standard error is read. A quoted "8" on standard output is ignored, and a non-zero exit
// code still yields the version.
TEST_P(ProbeTest, ReadsTheVersionFromStandardError) {
    const ProbeCase& c = GetParam();
    const fs::path java = fake_java(dir_.path(), c.err, c.out, c.code);
    const auto found = shared::java::read_java_version(java);
    if (!c.version) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, *c.version);
    // The reported path is the one passed in, unchanged.
    EXPECT_EQ(found->path, java);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTest,
    ::testing::Values(ProbeCase{"openjdk", openjdk("17.0.2"), "", 0, "17.0.2"},
                      ProbeCase{"non_zero_exit", openjdk("21.0.1"), "", 1, "21.0.1"},
                      ProbeCase{"stdout_only", "", openjdk("17.0.2"), 0, std::nullopt},
                      ProbeCase{"stdout_ignored", openjdk("11.0.2"), "\"8\"\n", 0, "11.0.2"},
                      ProbeCase{"nothing_printed", "", "", 0, std::nullopt},
                      ProbeCase{"invalid_utf8_replaced", "version \"\xff" "17\xe2\x82\"\n", "", 0,
                                "\xEF\xBF\xBD" "17\xEF\xBF\xBD"},
                      ProbeCase{"large_output", std::string(300000, 'x') + "\n" + openjdk("17.0.2"),
                                std::string(300000, 'y'), 0, "17.0.2"}),
    [](const auto& param) { return std::string(param.param.name); });

// is_suitable_java is the probe followed by the prefix rule, so the 1.8 banner suits both "8" and
// "1"; a path with no file gives false rather than an error.
TEST(Probe, SuitabilityFollowsTheVersionRule) {
    TempDir dir;
    const auto java17 = fake_java(dir / "a", openjdk("17.0.2"));
    const auto java8 = fake_java(dir / "b", "java version \"1.8.0_401\"\n");
    EXPECT_TRUE(shared::java::is_suitable_java(java17, "17"));
    EXPECT_FALSE(shared::java::is_suitable_java(java17, "8"));
    EXPECT_TRUE(shared::java::is_suitable_java(java8, "8"));
    EXPECT_TRUE(shared::java::is_suitable_java(java8, "1"));
    EXPECT_FALSE(shared::java::is_suitable_java(dir / "missing" / "java", "17"));
}

// The program never exits, so only the 200ms timeout ends the wait; both the probe and the
// suitability check then give nothing.
TEST(Probe, AJavaThatNeverAnswersCountsAsNone) {
    TempDir dir;
    const fs::path java = test_support::hanging_program(dir.path(), "java");
    EXPECT_FALSE(shared::java::read_java_version(java, {.timeout = 200ms}));
    EXPECT_FALSE(shared::java::is_suitable_java(java, "17", {.timeout = 200ms}));
}

// The stop is requested before the call, so nothing comes back even though the script would answer
// at once.
TEST(Probe, AStoppedProbeGivesNothing) {
    TempDir dir;
    const auto java = fake_java(dir.path(), openjdk("17.0.2"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(shared::java::read_java_version(java, {.stop = stop.get_token()}));
}

// PATH holds a java reporting 11.0.1; getting 17.0.2 shows the given path was run directly.
TEST(Probe, AnExistingPathIsRunWithoutSearch) {
    TempDir dir;
    const auto on_path = fake_java(dir / "on_path", openjdk("11.0.1"));
    const auto given = fake_java(dir / "given", openjdk("17.0.2"));
    const ScopedEnv path("PATH", (dir / "on_path").string());
    const auto found = shared::java::read_java_version(given);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "17.0.2");
    EXPECT_EQ(found->path, given);
}

// The empty directory comes first in PATH and is skipped; the result is the full path inside the
// directory that holds the script.
TEST(Probe, ABareNameIsLookedForAlongPath) {
    TempDir dir;
    fake_java(dir / "first", openjdk("21.0.1"));
    fs::create_directories(dir / "empty");
    const ScopedEnv path("PATH", (dir / "empty").string() + path_separator + (dir / "first").string());
    const auto found = shared::java::read_java_version("java");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "21.0.1");
    EXPECT_EQ(found->path, dir / "first" / test_support::program_name("java"));
}

TEST(Probe, ABareNameNotOnPathGivesNothing) {
    TempDir dir;
    // Even a file of that name in the current directory is not taken for it.
    const auto cwd_java = fake_java(dir.path(), openjdk("17.0.2"));
    // The working directory is changed to make the check meaningful and restored at the end;
    // EXPECT failures do not return early, so the restore still runs.
    const auto saved = fs::current_path();
    fs::current_path(dir.path());
    {
        const ScopedEnv path("PATH", (dir / "nowhere").string());
        EXPECT_FALSE(shared::java::read_java_version("java"));
    }
    {
        // nullopt removes PATH for this scope, and a missing PATH must also give nothing.
        const ScopedEnv path("PATH", std::nullopt);
        EXPECT_FALSE(shared::java::read_java_version("java"));
    }
    fs::current_path(saved);
}

// A directory path yields nothing, even when it looks like a JDK home with a bin folder.
TEST(Probe, ADirectoryIsNoExecutable) {
    TempDir dir;
    fs::create_directories(dir / "jdk" / "bin");
    EXPECT_FALSE(shared::java::read_java_version(dir / "jdk"));
}

// Depends on the real machine: it needs an executable whose folder two levels up, home/bin/java,
// is named java-17-openjdk..., and the last such match is kept.
TEST(Probe, ReadsTheMachinesOpenJdk) {
    std::optional<fs::path> openjdk17;
    for (const auto& java : platform::jvm_folder_javas(platform::default_jvm_root())) {
        const auto name = java.parent_path().parent_path().filename().string();
        if (name.starts_with("java-17-openjdk")) openjdk17 = java;
    }
    ASSERT_TRUE(openjdk17) << "openjdk-17-jdk-headless is not installed in " << platform::default_jvm_root();
    const auto found = shared::java::read_java_version(*openjdk17);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->version.starts_with("17")) << found->version;
    EXPECT_TRUE(shared::java::is_suitable_java(*openjdk17, "17"));
    EXPECT_FALSE(shared::java::is_suitable_java(*openjdk17, "8"));
}

// ---- Discovery ------------------------------------------------------------------

// A machine made of fakes: registry roots, a JVM folder, PATH and the launcher's own
// Java directory, all inside one temporary directory.
class Discovery : public ::testing::Test {
protected:
    // dir_ is declared before path_, so the temporary directory exists when PATH is pointed into
    // it. The registry lambda looks entries up by key_path alone, ignoring suffix and value name,
    // and counts every read.
    Discovery() : path_("PATH", (dir_ / "path").string()) {
        fs::create_directories(dir_ / "path");
        fs::create_directories(dir_ / "jvm");
        fs::create_directories(java_dir());
        options_.jvm_root = dir_ / "jvm";
        options_.registry = [this](const shared::java::RegistryRoot& root) {
            ++registry_reads_;
            const auto it = registry_.find(std::string(root.key_path));
            return it == registry_.end() ? std::vector<platform::RegistryJava>{} : it->second;
        };
    }

    // Holds downloaded runtimes as <major>/bin/java.
    fs::path java_dir() const { return dir_ / "data" / "java"; }

    // An installation folder with an executable that is never run.
    fs::path installation(const std::string& name) {
        const auto home = dir_ / "installs" / name;
        test_support::write_file(home / "bin" / test_support::program_name("java"), "not run\n");
        return home;
    }

    void list(const std::string& key_path, std::string version, const fs::path& home) {
        // Appends, so rows under one key keep the order the test lists them in.
        registry_[key_path].push_back(platform::RegistryJava{std::move(version), home});
    }

    TempDir dir_;
    ScopedEnv path_;
    std::map<std::string, std::vector<platform::RegistryJava>> registry_;
    // Each registry root read adds one; 11 means every root was searched, and 0 means no search
    // ran.
    int registry_reads_ = 0;
    shared::java::DiscoveryOptions options_;
};

// Index 0 (Adoptium) and index 6 (JavaSoft JDK) are the roots other tests rely on for ordering.
TEST_F(Discovery, RegistryRootsAreTheElevenPlacesInOrder) {
    const auto& roots = shared::java::registry_roots();
    ASSERT_EQ(roots.size(), 11U);
    EXPECT_EQ(roots[0].key_path, "SOFTWARE\\Eclipse Adoptium\\JDK");
    EXPECT_EQ(roots[0].suffix, "\\hotspot\\MSI");
    EXPECT_EQ(roots[0].home_value, "Path");
    EXPECT_EQ(roots[6].key_path, "SOFTWARE\\JavaSoft\\JDK");
    EXPECT_EQ(roots[6].suffix, "");
    EXPECT_EQ(roots[6].home_value, "JavaHome");
    EXPECT_EQ(roots[10].key_path, "SOFTWARE\\BellSoft\\Liberica");
    EXPECT_EQ(roots[10].home_value, "InstallationPath");
}

// "gone" has no bin/java, so its row is dropped; only rows whose executable exists come back.
TEST_F(Discovery, RegistryInstallationsCountOnlyWithTheirExecutable) {
    const auto present = installation("present");
    const auto gone = dir_ / "installs" / "gone";
    fs::create_directories(gone);
    list("SOFTWARE\\JavaSoft\\JDK", "17.0.1", gone);
    list("SOFTWARE\\JavaSoft\\JDK", "17.0.2", present);
    const auto found =
        shared::java::find_java_in_registry("SOFTWARE\\JavaSoft\\JDK", "", "JavaHome", options_.registry);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0], (JavaInstallation{"17.0.2", present / "bin" / test_support::program_name("java")}));
}

// The Adoptium root is read before JavaSoft, so temurin wins even though it is listed second and
// its version is not newer.
TEST_F(Discovery, EarlierRegistryRowsWin) {
    list("SOFTWARE\\JavaSoft\\JDK", "17.0.7", installation("oracle"));
    list("SOFTWARE\\Eclipse Adoptium\\JDK", "17.0.2.8", installation("temurin"));
    const auto found = shared::java::find_java("17", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir_ / "installs" / "temurin" / "bin" / test_support::program_name("java"));
    EXPECT_EQ(found->version, "17.0.2.8");
}

// The registry's 1.8.0_392 beats the newer versions on PATH and in the java directory, so no
// newest-version choice is made across sources.
TEST_F(Discovery, TheRegistryComesBeforeEverythingElse) {
    list("SOFTWARE\\Azul Systems\\Zulu", "1.8.0_392", installation("zulu"));
    fake_java(dir_ / "path", "java version \"1.8.0_401\"\n");
    fake_java(java_dir() / "8" / "bin", "java version \"1.8.0_402\"\n");
    const auto found = shared::java::find_java("8", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "1.8.0_392");
}

#ifdef _WIN32
// Windows keeps no folder of Java installations (the registry lists them): one on
// the way to it is never looked at, and PATH comes next.
TEST_F(Discovery, WindowsReadsNoJvmFolder) {
    // A matching Java in the JVM folder is still passed over in favour of PATH.
    fake_java(dir_ / "jvm" / "b-jdk" / "bin", openjdk("17.0.9"));
    fake_java(dir_ / "path", openjdk("17.0.1"));
    const auto found = shared::java::find_java("17", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (JavaInstallation{"17.0.1", dir_ / "path" / test_support::program_name("java")}));
    EXPECT_TRUE(platform::jvm_folder_javas(dir_ / "jvm").empty());
    EXPECT_TRUE(platform::default_jvm_root().empty());
}
#else
// a-jdk reports 11 and fails the match, and c-empty has no executable, so it is left out of the
// listing. b-jdk's 17.0.9 is taken over PATH's 17.0.1, and the listing comes back in name order.
TEST_F(Discovery, TheJvmFolderComesBeforePath) {
    fake_java(dir_ / "jvm" / "a-jdk" / "bin", openjdk("11.0.20"));
    fake_java(dir_ / "jvm" / "b-jdk" / "bin", openjdk("17.0.9"));
    fs::create_directories(dir_ / "jvm" / "c-empty");
    fake_java(dir_ / "path", openjdk("17.0.1"));
    const auto found = shared::java::find_java("17", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir_ / "jvm" / "b-jdk" / "bin" / test_support::program_name("java"));
    EXPECT_EQ(found->version, "17.0.9");
    EXPECT_EQ(platform::jvm_folder_javas(dir_ / "jvm"),
              (std::vector<fs::path>{dir_ / "jvm" / "a-jdk" / "bin" / test_support::program_name("java"), dir_ / "jvm" / "b-jdk" / "bin" / test_support::program_name("java")}));
}
#endif

// Both sources report a matching 21, and PATH is checked first.
TEST_F(Discovery, PathComesBeforeTheDownloadedRuntime) {
    fake_java(dir_ / "path", openjdk("21.0.1"));
    fake_java(java_dir() / "21" / "bin", openjdk("21.0.2"));
    const auto found = shared::java::find_java("21", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir_ / "path" / test_support::program_name("java"));
}

// PATH's 17.0.1 fails for "21", so the search falls through to java_dir()/21/bin.
TEST_F(Discovery, TheDownloadedRuntimeIsTheLastSource) {
    fake_java(dir_ / "path", openjdk("17.0.1"));
    const auto downloaded = fake_java(java_dir() / "21" / "bin", openjdk("21.0.2"));
    const auto found = shared::java::find_java("21", java_dir(), options_);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (JavaInstallation{"21.0.2", downloaded}));
}

// The JRE root's 1.8 and PATH's 11 fail for "17". Every one of the 11 roots is read exactly once,
// and the result is nothing.
TEST_F(Discovery, FindsNothingWhenNothingMatches) {
    list("SOFTWARE\\JavaSoft\\JRE", "1.8.0_392", installation("old"));
    fake_java(dir_ / "path", openjdk("11.0.1"));
    EXPECT_FALSE(shared::java::find_java("17", java_dir(), options_));
    EXPECT_EQ(registry_reads_, 11);
}

// "abc" is not major-version text, so java_dir()/abc is never used, even though its banner would
// match.
TEST_F(Discovery, AWantedTextThatIsNoNumberNamesNoFolder) {
    fake_java(java_dir() / "abc" / "bin", "version \"abc\"\n");
    EXPECT_FALSE(shared::java::find_java("abc", java_dir(), options_));
}

// A recorded path that suits is returned as is, and the registry is never read.
TEST_F(Discovery, ASuitableRecordedPathIsKeptWithoutSearching) {
    const auto recorded = fake_java(dir_ / "recorded", openjdk("17.0.5"));
    fake_java(dir_ / "path", openjdk("17.0.1"));
    EXPECT_EQ(shared::java::find_java_task("17", java_dir(), recorded, options_), recorded);
    EXPECT_EQ(registry_reads_, 0);
}

// An unsuitable recorded path starts the full search: all 11 roots are read and PATH's 17.0.1 is
// found.
TEST_F(Discovery, AnUnsuitableRecordedPathLeadsToTheSearch) {
    const auto recorded = fake_java(dir_ / "recorded", openjdk("11.0.5"));
    fake_java(dir_ / "path", openjdk("17.0.1"));
    EXPECT_EQ(shared::java::find_java_task("17", java_dir(), recorded, options_), dir_ / "path" / test_support::program_name("java"));
    EXPECT_EQ(registry_reads_, 11);
}

TEST_F(Discovery, ARemovedRecordedPathAndNothingElseGiveNothing) {
    // A recorded path that no longer exists, and no recorded path at all, both give nullopt when
    // no source holds a match.
    EXPECT_EQ(shared::java::find_java_task("17", java_dir(), dir_ / "removed" / "java", options_), std::nullopt);
    EXPECT_EQ(shared::java::find_java_task("17", java_dir(), std::nullopt, options_), std::nullopt);
}

}  // namespace
