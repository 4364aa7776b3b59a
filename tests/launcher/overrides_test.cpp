/*
 * Tests the library override step of version loading. It covers the built-in documents (LWJGL
 * group ids and replacement sets, the patch list, and the map from game version to LWJGL version),
 * their readers, and patching of single libraries. It then covers apply_library_overrides on one
 * document and collect_overridden_libraries over a whole chain filtered for one platform. Helpers
 * build bare libraries and rules. The OverridesLog fixture sends logging to a temporary file so a
 * test can compare the exact lines each step writes. The log expectations show the order: patches
 * run first, then the LWJGL swap, per document, starting from the last document of the chain.
 */
#include "version/overrides.hpp"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/json/json.hpp"
#include "shared/logs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/version_documents.hpp"

namespace launcher::resources {
// Declared here so the tests can parse the raw built-in texts themselves, for example to check
// member order in the JSON rather than in the parsed structures.
std::string_view library_overrides_json();
std::string_view lwjgl_version_map_json();
}  // namespace launcher::resources

namespace {

namespace ov = launcher::version::overrides;
namespace vm = shared::version::version_metadata;
using test_support::version_document;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Platforms are an OS name plus an architecture; the arch is the same in both, so tests that
// compare them isolate the OS.
const platform::GamePlatform WINDOWS{"windows", "x86_64"};
const platform::GamePlatform LINUX{"linux", "x86_64"};

// Only the name is set; rules stay absent, which the filter treats differently from an empty rule
// list (see EmptyRulesDropAndMissingRulesPass).
vm::Library lib(std::string name) {
    return vm::Library{.name = std::move(name)};
}

vm::Library lib_with_rules(std::string name, std::vector<vm::Rule> rules) {
    vm::Library library = lib(std::move(name));
    library.rules = std::move(rules);
    return library;
}

// Without an argument the rule has no os condition, so it allows every platform; with one it
// allows only that OS name.
vm::Rule allow(std::optional<std::string> os = std::nullopt) {
    vm::Rule rule{.action = "allow"};
    if (os) rule.os = vm::Os{.name = std::move(os)};
    return rule;
}

vm::Rule disallow(std::string os) {
    return vm::Rule{.action = "disallow", .os = vm::Os{.name = std::move(os)}};
}

// Keeps order and duplicates, so ElementsAre on the result checks both the sequence and that
// nothing was merged.
std::vector<std::string> names(const std::vector<vm::Library>& libraries) {
    std::vector<std::string> out;
    for (const auto& library : libraries) out.push_back(library.name);
    return out;
}

bool has_name(const std::vector<vm::Library>& libraries, std::string_view name) {
    return std::ranges::any_of(libraries, [&](const vm::Library& l) { return l.name == name; });
}

// Counts rather than tests presence, because some sets deliberately hold two records with the same
// name.
std::size_t count_name(const std::vector<vm::Library>& libraries, std::string_view name) {
    return static_cast<std::size_t>(
        std::ranges::count_if(libraries, [&](const vm::Library& l) { return l.name == name; }));
}

// The log of one test, read back line by line.
class OverridesLog : public ::testing::Test {
protected:
    // Runs after the members below are built, so the environment overrides are already in place
    // when logging starts and every line lands in this test's own file.
    void SetUp() override { shared::logs::init_logging(file_); }
    // Reads the whole file and splits on newlines; a file with no output gives an empty vector,
    // which EmptyChainGivesNothingAndLogsNothing relies on.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(test_support::read_file(file_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Fixed to "never" so each line reads as the plain "INFO - message" text the expectations
    // spell out.
    test_support::ScopedEnv style_{"ALMAROQ_LOG_STYLE", "never"};
    // Unset for the test, so a filter in the surrounding environment cannot change which lines are
    // written.
    test_support::ScopedEnv filter_{"ALMAROQ_LOG", std::nullopt};
    test_support::TempDir tmp_;
    // Must be declared after tmp_: members are initialised in declaration order, and this
    // initialiser reads tmp_.
    std::filesystem::path file_ = tmp_ / "launcher.log";
};

// ---- the built-in documents ----

TEST(OverrideDocuments, OverrideDocumentHoldsTheFourGroupsAndEightSets) {
    // Sets are listed in document order, not sorted by version; the sizes 72+48+72+48+48+56+63+6
    // add up to the 413 checked below.
    const ov::LibraryOverrides& doc = ov::LIBRARY_OVERRIDES();
    EXPECT_EQ(doc.lwjgl_group_ids,
              (ov::TextSet{"org.lwjgl", "org.lwjgl.lwjgl", "net.java.jinput", "net.java.jutils"}));
    std::vector<std::pair<std::string, std::size_t>> sets;
    std::size_t total = 0;
    for (const auto& set : doc.overrides) {
        sets.emplace_back(set.version, set.libraries.size());
        total += set.libraries.size();
    }
    EXPECT_THAT(sets, ElementsAre(std::pair<std::string, std::size_t>{"3.3.3", 72}, std::pair{"3.1.2", 48},
                                  std::pair{"3.3.2", 72}, std::pair{"3.2.1", 48}, std::pair{"3.1.6", 48},
                                  std::pair{"3.2.2", 56}, std::pair{"3.3.1", 63},
                                  std::pair{"2.9.4-nightly-20150209", 6}));
    EXPECT_EQ(total, 413u);
}

TEST(OverrideDocuments, GroupIdsStandInTheirDocumentOrder) {
    // The parsed TextSet is compared as a set, so order can only be checked on the raw JSON, whose
    // object members keep their document order.
    auto value = shared::json::parse_value(launcher::resources::library_overrides_json());
    ASSERT_TRUE(value) << value.error().message();
    const auto& members = value->as_object();
    ASSERT_EQ(members.front().key, "lwjgl_group_ids");
    std::vector<std::string> ids;
    for (const auto& id : members.front().value.as_array()) ids.push_back(id.as_string());
    EXPECT_THAT(ids, ElementsAre("org.lwjgl", "org.lwjgl.lwjgl", "net.java.jinput", "net.java.jutils"));
}

// The 867 entries are grouped into runs of consecutive keys with the same value. A value that came
// back later would open a new run, so exactly eight runs means each LWJGL version covers one
// contiguous, newest-first block of game versions (33+39+73+186+29+38+45+424 = 867).
TEST(OverrideDocuments, VersionMapFallsIntoEightRunsNewestFirst) {
    EXPECT_EQ(ov::LWJGL_VERSION_MATCHES().size(), 867u);
    auto value = shared::json::parse_value(launcher::resources::lwjgl_version_map_json());
    ASSERT_TRUE(value) << value.error().message();
    struct Run {
        std::string value, first, last;
        std::size_t members;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
    for (const auto& member : value->as_object()) {
        const std::string& lwjgl = member.value.as_string();
        if (!runs.empty() && runs.back().value == lwjgl) {
            runs.back().last = member.key;
            ++runs.back().members;
        } else {
            runs.push_back(Run{lwjgl, member.key, member.key, 1});
        }
    }
    EXPECT_EQ(runs, (std::vector<Run>{
                        {"3.3.3", "24w40a", "24w14a", 33},
                        {"3.3.2", "24w14potato", "23w35a", 39},
                        {"3.3.1", "23w33a", "22w16a", 73},
                        {"3.2.2", "22w15a", "1.14.3-pre2", 186},
                        {"3.2.1", "1.14.3-pre1", "19w06a", 29},
                        {"3.1.6", "19w05a", "1.13-pre4", 38},
                        {"3.1.2", "1.13-pre3", "17w43a", 45},
                        {"2.9.4-nightly-20150209", "1.12.2", "rd-132211", 424},
                    }));
}

TEST(OverrideDocuments, TellingRowsOfTheVersionMap) {
    const std::vector<std::pair<std::string_view, std::string_view>> rows{
        {"1.21.1", "3.3.3"},
        {"1.20.4", "3.3.2"},
        {"1.20.1", "3.3.1"},
        {"1.16.5", "3.2.2"},
        {"1.14.2", "3.2.1"},
        {"1.13.2", "3.1.6"},
        {"1.12.2", "2.9.4-nightly-20150209"},
        {"rd-132211", "2.9.4-nightly-20150209"},
    };
    // Lookup is an exact key match: a newer release, a loader id that contains a known version,
    // and a known version with a trailing space all miss.
    for (const auto& [game, lwjgl] : rows) EXPECT_EQ(ov::lwjgl_version_of(game), lwjgl) << game;
    for (std::string_view absent : {"1.21.2", "24w41a", "fabric-loader-0.15.0-1.20.1", "1.20.1 "})
        EXPECT_EQ(ov::lwjgl_version_of(absent), std::nullopt) << absent;
}

// Each value the map can produce must lead to one set, neither none nor two; a version with no
// set, like 3.3.0, gives an empty list rather than an error.
TEST(OverrideDocuments, EveryMapValueFindsExactlyOneSet) {
    for (const auto& [game, lwjgl] : ov::LWJGL_VERSION_MATCHES())
        EXPECT_EQ(ov::replacement_sets(lwjgl).size(), 1u) << game << " -> " << lwjgl;
    EXPECT_TRUE(ov::replacement_sets("3.3.0").empty());
}

// A set is a plain list, not keyed by name, so two records of one coordinate both survive parsing.
TEST(OverrideDocuments, TheSet322HoldsTwoRecordsOfOneName) {
    const auto sets = ov::replacement_sets("3.2.2");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(count_name(sets.front()->libraries, "org.lwjgl:lwjgl-glfw:3.2.2"), 2u);
}

TEST(OverrideDocuments, NewSetsCarryNativesForEveryPlatform) {
    const auto sets = ov::replacement_sets("3.3.3");
    ASSERT_EQ(sets.size(), 1u);
    const auto& libraries = sets.front()->libraries;
    for (std::string_view name :
         {"org.lwjgl:lwjgl-glfw:3.3.3", "org.lwjgl:lwjgl-glfw-natives-windows:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-windows-x86:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-windows-arm64:3.3.3", "org.lwjgl:lwjgl-glfw-natives-linux:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-macos:3.3.3", "org.lwjgl:lwjgl-glfw-natives-macos-arm64:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-linux-arm64:3.3.3-lwjgl.1"})
        EXPECT_TRUE(has_name(libraries, name)) << name;
    // Every record in the set must be downloadable: it has an artifact with a 40-character SHA-1
    // (the hex length of that digest) and an https URL.
    for (const auto& library : libraries) {
        ASSERT_TRUE(library.downloads && library.downloads->artifact) << library.name;
        EXPECT_EQ(library.downloads->artifact->sha1.size(), 40u) << library.name;
        EXPECT_TRUE(library.downloads->artifact->url.starts_with("https://")) << library.name;
    }
}

// The three entries cover each shape a patch can take: additions only, an override plus an
// addition, and an override only.
TEST(OverrideDocuments, PatchListHasItsThreeEntries) {
    const auto& patches = ov::LIBRARY_PATCHES();
    ASSERT_EQ(patches.size(), 3u);

    EXPECT_EQ(patches[0].match, (ov::TextSet{"ca.weblite:java-objc-bridge:1.0.0"}));
    EXPECT_FALSE(patches[0].override);
    ASSERT_TRUE(patches[0].additional_libraries);
    ASSERT_EQ(patches[0].additional_libraries->size(), 1u);
    EXPECT_EQ(patches[0].additional_libraries->front().name, "ca.weblite:java-objc-bridge:1.1.0-mmachina.1");
    EXPECT_EQ(patches[0].additional_libraries->front().rules, std::vector<vm::Rule>{allow("osx-arm64")});

    EXPECT_EQ(patches[1].match.size(), 7u);
    for (std::string_view v : {"1.0.10", "1.5", "1.6", "1.7", "1.10.1", "1.10.3", "1.11.2"})
        EXPECT_TRUE(patches[1].match.contains("com.mojang:text2speech:" + std::string(v))) << v;
    ASSERT_TRUE(patches[1].override);
    // The override here carries rules alone; downloads and natives stay unset, so applying it
    // changes only the rules of the matched library.
    EXPECT_FALSE(patches[1].override->downloads);
    EXPECT_FALSE(patches[1].override->natives);
    EXPECT_EQ(patches[1].override->rules, (std::vector<vm::Rule>{allow(), disallow("osx-arm64")}));
    ASSERT_TRUE(patches[1].additional_libraries);
    ASSERT_EQ(patches[1].additional_libraries->size(), 1u);
    const auto& tts = patches[1].additional_libraries->front();
    EXPECT_EQ(tts.name, "com.mojang:text2speech:1.11.3");
    ASSERT_TRUE(tts.downloads && tts.downloads->artifact);
    EXPECT_TRUE(tts.downloads->artifact->url.starts_with("https://libraries.minecraft.net/"));

    EXPECT_EQ(patches[2].match, (ov::TextSet{"ca.weblite:java-objc-bridge:1.1"}));
    ASSERT_TRUE(patches[2].override);
    EXPECT_EQ(patches[2].override->rules, (std::vector<vm::Rule>{allow("osx"), allow("osx-arm64")}));
    EXPECT_FALSE(patches[2].additional_libraries);
}

// Results are pointers into LIBRARY_PATCHES. Matching is on the whole, case-sensitive name, so the
// library that patch 1 adds (1.11.3) matches no patch itself.
TEST(OverrideDocuments, PatchLookupMatchesWholeNamesOnly) {
    const auto matched = ov::patches_of("com.mojang:text2speech:1.11.2");
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched.front(), &ov::LIBRARY_PATCHES()[1]);
    EXPECT_TRUE(ov::patches_of("com.mojang:text2speech:1.11.3").empty());
    EXPECT_TRUE(ov::patches_of("com.mojang:text2speech").empty());
    EXPECT_TRUE(ov::patches_of("COM.mojang:text2speech:1.11.2").empty());
}

TEST(OverrideDocuments, GroupMembershipIsExact) {
    EXPECT_TRUE(ov::is_lwjgl_group("org.lwjgl"));
    EXPECT_TRUE(ov::is_lwjgl_group("net.java.jutils"));
    EXPECT_FALSE(ov::is_lwjgl_group("org.lwjgl3"));
    EXPECT_FALSE(ov::is_lwjgl_group("Org.lwjgl"));
}

// ---- readers ----

TEST(OverrideReaders, AnEmptyMatchListMatchesNothing) {
    // An empty match list is kept as an empty set and matches nothing; an empty override object
    // still gives an override, with rules left absent. The _comment member is accepted without
    // error.
    auto patches = ov::parse_library_patches(R"([{"_comment": "x", "match": [], "override": {}}])");
    ASSERT_TRUE(patches) << patches.error().message();
    ASSERT_EQ(patches->size(), 1u);
    EXPECT_TRUE(patches->front().match.empty());
    ASSERT_TRUE(patches->front().override);
    EXPECT_FALSE(patches->front().override->rules);
}

// Errors name the missing field and a position: the 17-character input reports column 17, its
// closing brace.
TEST(OverrideReaders, ReportTheReadersFault) {
    const auto overrides = ov::parse_library_overrides(R"({"overrides": []})");
    ASSERT_FALSE(overrides);
    EXPECT_EQ(overrides.error().message(), "missing field `lwjgl_group_ids` at line 1 column 17");
    const auto patches = ov::parse_library_patches(R"([{"match": "a"}])");
    ASSERT_FALSE(patches);
    EXPECT_THAT(patches.error().message(), HasSubstr("invalid type: string \"a\", expected a sequence"));
    const auto map = ov::parse_lwjgl_version_matches(R"({"1.20.1": 3})");
    ASSERT_FALSE(map);
    EXPECT_THAT(map.error().message(), HasSubstr("invalid type: integer `3`, expected a string"));
}

// The death test runs the call in a child process; parsed_or_fatal must end it with the given
// prefix, ": ", and the reader's message.
TEST(OverrideReadersDeathTest, AnUnreadableBuiltInDocumentStopsTheProgram) {
    EXPECT_DEATH(
        ov::detail::parsed_or_fatal(ov::parse_library_overrides("5"), "Failed to parse library overrides"),
        "Failed to parse library overrides: invalid type: integer `5`, expected struct LibraryOverrides");
}

// ---- patches ----

TEST(ApplyLibraryPatches, AddedLibraryStandsBeforeTheUnchangedOne) {
    // The URL gives the record a field beyond its name, so the equality below shows the matched
    // library is passed on whole.
    vm::Library bridge = lib("ca.weblite:java-objc-bridge:1.0.0");
    bridge.url = "https://example.invalid/";
    // Patch 0 has no override, so the match stays as it was and the added library is inserted just
    // before it; a:b:1 matches no patch and keeps its place.
    const auto patched = ov::apply_library_patches({lib("a:b:1"), bridge});
    ASSERT_EQ(patched.size(), 3u);
    EXPECT_EQ(patched[0].name, "a:b:1");
    EXPECT_EQ(patched[1].name, "ca.weblite:java-objc-bridge:1.1.0-mmachina.1");
    EXPECT_EQ(patched[2], bridge);
}

// The override's rules replace allow-linux and allow-osx outright; nothing of the old list is
// merged in.
TEST(ApplyLibraryPatches, OverrideReplacesTheRulesWhole) {
    const auto patched = ov::apply_library_patches(
        {lib_with_rules("com.mojang:text2speech:1.10.3", {allow("linux"), allow("osx")})});
    ASSERT_EQ(patched.size(), 2u);
    EXPECT_EQ(patched[0].name, "com.mojang:text2speech:1.11.3");
    EXPECT_EQ(patched[1].name, "com.mojang:text2speech:1.10.3");
    EXPECT_EQ(patched[1].rules, (std::vector<vm::Rule>{allow(), disallow("osx-arm64")}));
}

// An override without additions writes only the "Modifying" line, and the count in the closing
// line is the number of libraries in the output.
TEST_F(OverridesLog, PatchStepLogsWhatItDoes) {
    const auto patched = ov::apply_library_patches({lib("ca.weblite:java-objc-bridge:1.1")});
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched[0].rules, (std::vector<vm::Rule>{allow("osx"), allow("osx-arm64")}));
    EXPECT_THAT(lines(), ElementsAre("INFO - Modifying library: ca.weblite:java-objc-bridge:1.1",
                                     "INFO - Processed 1 libraries with mojang overrides"));
}

// ---- one document ----

TEST_F(OverridesLog, DocumentWithoutLwjglVersionKeepsItsLibraries) {
    // The loader id is missing from the version map, so no set replaces anything and org.lwjgl
    // stays. Only the patch runs: two log lines for the matched library, then one count per stage,
    // both 3.
    const auto doc = version_document("fabric-loader-0.15.0-1.20.1",
                                      {lib("org.lwjgl:lwjgl:3.3.1"), lib("com.mojang:text2speech:1.10.3")});
    const auto result = ov::apply_library_overrides(doc);
    EXPECT_THAT(names(result), ElementsAre("org.lwjgl:lwjgl:3.3.1", "com.mojang:text2speech:1.11.3",
                                           "com.mojang:text2speech:1.10.3"));
    EXPECT_THAT(lines(), ElementsAre("INFO - No main lwjgl version found",
                                     "INFO - Modifying library: com.mojang:text2speech:1.10.3",
                                     "INFO - Adding additional libraries for com.mojang:text2speech:1.10.3",
                                     "INFO - Processed 3 libraries with mojang overrides",
                                     "INFO - Processed 3 libraries with overrides"));
}

TEST_F(OverridesLog, DocumentWithLwjglVersionGetsItsSet) {
    // An empty document whose id maps to 3.3.3 comes out as exactly that set, in the set's order.
    const auto result = ov::apply_library_overrides(version_document("1.21.1", {}));
    EXPECT_EQ(result.size(), 72u);
    EXPECT_EQ(result, ov::replacement_sets("3.3.3").front()->libraries);
    EXPECT_THAT(lines(), ElementsAre("INFO - Found main lwjgl version: 3.3.3",
                                     "INFO - Processed 0 libraries with mojang overrides",
                                     "INFO - Adding override libraries for version 3.3.3",
                                     "INFO - Processed 72 libraries with overrides"));
}

TEST(ApplyLibraryOverrides, LwjglGroupsLeaveAndOthersKeepTheirPlace) {
    const auto result = ov::apply_library_overrides(version_document(
        "1.20.1", {lib("com.mojang:a:1"), lib("org.lwjgl:lwjgl:3.3.1"), lib("org.lwjgl.lwjgl:lwjgl:2.9.4"),
                   lib("net.java.jinput:jinput:2.0.5"), lib("net.java.jutils:jutils:1.0.0"),
                   lib("org.lwjglx:other:1"), lib("org.lwjgl"), lib("com.mojang:b:1")}));
    ASSERT_EQ(result.size(), 3u + 63u);
    EXPECT_EQ(result[0].name, "com.mojang:a:1");
    EXPECT_EQ(result[1].name, "org.lwjglx:other:1");
    EXPECT_EQ(result[2].name, "com.mojang:b:1");
    EXPECT_EQ(std::vector<vm::Library>(result.begin() + 3, result.end()),
              ov::replacement_sets("3.3.1").front()->libraries);
}

// ---- the whole chain ----

TEST_F(OverridesLog, EmptyChainGivesNothingAndLogsNothing) {
    // With an empty chain neither step runs, so not even a count line is logged.
    EXPECT_TRUE(ov::collect_overridden_libraries({}, WINDOWS).empty());
    EXPECT_TRUE(lines().empty());
}

// Deduplication across the chain must not collapse the two glfw records of the 3.2.2 set into one,
// while the platform filter removes the 3.2.2-gman64.1 record on this platform.
TEST(CollectOverriddenLibraries, BothRecordsOfOneNameReachTheResult) {
    const std::vector<vm::VersionMetadata> chain{version_document("1.16.5", {})};
    const auto result = ov::collect_overridden_libraries(chain, WINDOWS);
    EXPECT_EQ(count_name(result, "org.lwjgl:lwjgl-glfw:3.2.2"), 2u);
    EXPECT_FALSE(has_name(result, "org.lwjgl:lwjgl-glfw:3.2.2-gman64.1"));
}

// On windows/x86_64 the windows natives of every architecture stay, and the natives of other OS
// names leave.
TEST(CollectOverriddenLibraries, WindowsKeepsEveryWindowsNativesRecord) {
    const std::vector<vm::VersionMetadata> chain{version_document("1.21.1", {})};
    const auto result = ov::collect_overridden_libraries(chain, WINDOWS);
    for (std::string_view kept : {"org.lwjgl:lwjgl-glfw:3.3.3", "org.lwjgl:lwjgl-glfw-natives-windows:3.3.3",
                                  "org.lwjgl:lwjgl-glfw-natives-windows-x86:3.3.3",
                                  "org.lwjgl:lwjgl-glfw-natives-windows-arm64:3.3.3"})
        EXPECT_TRUE(has_name(result, kept)) << kept;
    for (std::string_view dropped :
         {"org.lwjgl:lwjgl-glfw-natives-linux:3.3.3", "org.lwjgl:lwjgl-glfw-natives-macos:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-macos-arm64:3.3.3",
          "org.lwjgl:lwjgl-glfw-natives-linux-arm64:3.3.3-lwjgl.1"})
        EXPECT_FALSE(has_name(result, dropped)) << dropped;
}

// On linux/x86_64 the plain linux natives stay, but the linux-arm64 record does not.
TEST(CollectOverriddenLibraries, TheLinuxBuildKeepsLinuxNatives) {
    const std::vector<vm::VersionMetadata> chain{version_document("1.21.1", {})};
    const auto result = ov::collect_overridden_libraries(chain, LINUX);
    EXPECT_TRUE(has_name(result, "org.lwjgl:lwjgl-glfw-natives-linux:3.3.3"));
    EXPECT_FALSE(has_name(result, "org.lwjgl:lwjgl-glfw-natives-windows:3.3.3"));
    EXPECT_FALSE(has_name(result, "org.lwjgl:lwjgl-glfw-natives-linux-arm64:3.3.3-lwjgl.1"));
}

// The platform filter runs on the patched list, so records added or re-ruled by patches can be
// dropped too. Here only the untouched bridge 1.0.0 and the text2speech record with the allow-all,
// disallow-osx-arm64 rules pass.
TEST(CollectOverriddenLibraries, PatchedLibrariesMeetThePlatformFilter) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("x", {lib("ca.weblite:java-objc-bridge:1.0.0"), lib("com.mojang:text2speech:1.10.3"),
                               lib("ca.weblite:java-objc-bridge:1.1")})};
    EXPECT_THAT(names(ov::collect_overridden_libraries(chain, WINDOWS)),
                ElementsAre("ca.weblite:java-objc-bridge:1.0.0", "com.mojang:text2speech:1.10.3"));
}

// The child's lib:2 claims the lib coordinate first, so the parent's lib:1 is dropped. The name
// with a fourth part, :natives, counts as a different coordinate and survives. Child libraries
// come out ahead of parent ones.
TEST(CollectOverriddenLibraries, TheMostDerivedVersionWins) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("parent", {lib("com.example:lib:1"), lib("com.example:other:1"),
                                    lib("com.example:lib:1:natives")}),
        version_document("child", {lib("com.example:lib:2")}),
    };
    EXPECT_THAT(names(ov::collect_overridden_libraries(chain, WINDOWS)),
                ElementsAre("com.example:lib:2", "com.example:other:1", "com.example:lib:1:natives"));
}

// The child's record fails the Windows filter before it claims lib, so the parent's version still
// gets in.
TEST(CollectOverriddenLibraries, ADroppedRecordClaimsNoCoordinate) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("parent", {lib("com.example:lib:1")}),
        version_document("child", {lib_with_rules("com.example:lib:2", {allow("osx")})}),
    };
    EXPECT_THAT(names(ov::collect_overridden_libraries(chain, WINDOWS)), ElementsAre("com.example:lib:1"));
}

// An empty rule list allows nothing, so its record is dropped; a library with no rules at all
// passes.
TEST(CollectOverriddenLibraries, EmptyRulesDropAndMissingRulesPass) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("x", {lib_with_rules("com.example:empty:1", {}), lib("com.example:none:1")})};
    EXPECT_THAT(names(ov::collect_overridden_libraries(chain, WINDOWS)), ElementsAre("com.example:none:1"));
}

TEST_F(OverridesLog, LoaderOnTopOfAGameVersion) {
    const std::vector<vm::VersionMetadata> chain{
        version_document("1.20.1", {lib("com.mojang:blocklist:1.0.10"), lib("org.lwjgl:lwjgl:3.3.1"),
                                    lib("org.ow2.asm:asm:9.3")}),
        version_document("fabric-loader-0.15.0-1.20.1",
                         {lib("org.ow2.asm:asm:9.6"), lib("net.fabricmc:fabric-loader:0.15.0")}),
    };
    const auto result = ov::collect_overridden_libraries(chain, WINDOWS);
    ASSERT_GE(result.size(), 4u);
    EXPECT_EQ(result[0].name, "org.ow2.asm:asm:9.6");
    EXPECT_EQ(result[1].name, "net.fabricmc:fabric-loader:0.15.0");
    EXPECT_EQ(result[2].name, "com.mojang:blocklist:1.0.10");
    EXPECT_FALSE(has_name(result, "org.ow2.asm:asm:9.3"));
    EXPECT_TRUE(has_name(result, "org.lwjgl:lwjgl:3.3.1"));
    EXPECT_TRUE(has_name(result, "org.lwjgl:lwjgl-glfw-natives-windows:3.3.1"));
    EXPECT_FALSE(has_name(result, "org.lwjgl:lwjgl-glfw-natives-linux:3.3.1"));
    // Every record of the replacement set allowed on Windows, and nothing else of LWJGL.
    std::size_t allowed = 0;
    // Seeded with the asm coordinate the child already claimed, which is the only one a 3.3.1
    // record could collide with, so the loop counts the set records the real collection would keep
    // on Windows.
    vm::SeenLibraries seen{{"org.ow2.asm:asm:", "9.6"}};
    for (const auto& record : ov::replacement_sets("3.3.1").front()->libraries)
        if (vm::dedupe_platform_library(seen, record, WINDOWS)) ++allowed;
    // The 3 are asm 9.6, fabric-loader and blocklist; everything else must be the allowed set
    // records.
    EXPECT_EQ(result.size(), 3u + allowed);

    EXPECT_THAT(lines(), ElementsAre("INFO - No main lwjgl version found",
                                     "INFO - Processed 2 libraries with mojang overrides",
                                     "INFO - Processed 2 libraries with overrides",
                                     "INFO - Found main lwjgl version: 3.3.1",
                                     "INFO - Processed 3 libraries with mojang overrides",
                                     "INFO - Adding override libraries for version 3.3.1",
                                     "INFO - Processed 65 libraries with overrides"));
}

}  // namespace
