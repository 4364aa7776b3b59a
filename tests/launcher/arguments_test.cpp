/*
 * Tests how game launch arguments are built from version metadata. The substitute function
 * replaces ${name} placeholders using a table of launch variables. The resolve_arguments function
 * filters guarded arguments by their OS and feature rules, then substitutes into the ones that
 * remain. The launch_variables function fills that table from the player's launch inputs and a
 * chain of version documents. Small builder helpers create the rules, the argument values and the
 * documents, so each case only spells out what it checks.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/arguments.hpp"
#include "version/complete_version_metadata.hpp"

namespace {

namespace vm = shared::version::version_metadata;
using launcher::launcher::arguments::launch_variables;
using launcher::launcher::arguments::LaunchInputs;
using launcher::launcher::arguments::LaunchVariables;
using launcher::launcher::arguments::resolve_arguments;
using launcher::launcher::arguments::substitute;
using launcher::version::complete_version_metadata::CompleteMetadataError;

// Two platforms that differ only in OS name, so the difference in the resolved arguments comes
// from the OS rules alone.
const platform::GamePlatform WINDOWS{.os_name = "windows", .arch = "x86_64"};
const platform::GamePlatform LINUX{.os_name = "linux", .arch = "x86_64"};

// One value here looks like a placeholder and another is empty. The cases below use them to show
// that values are not scanned again and that an empty value is still substituted.
const LaunchVariables VARIABLES{
    {"natives_directory", "/data/natives/1.20.1"},
    {"auth_player_name", "${natives_directory}"},
    {"clientid", ""},
    {"resolution_width", "925"},
};

struct SubstituteCase {
    const char* text;
    const char* expected;
};
// gtest prints each parameter with this function, so a failing case shows its input text.
void PrintTo(const SubstituteCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Substitute : public ::testing::TestWithParam<SubstituteCase> {};

TEST_P(Substitute, ReplacesKnownPlaceholdersOnce) {
    EXPECT_EQ(substitute(GetParam().text, VARIABLES), GetParam().expected);
}

// Traces: an unknown name, a name in the wrong case or an unclosed brace is left as written. In
// "${x${clientid}}" only the inner placeholder is replaced, by the empty string, which leaves
// "${x}". In "$${clientid}$" the placeholder becomes empty, leaving the two dollar signs.
INSTANTIATE_TEST_SUITE_P(
    Table, Substitute,
    ::testing::Values(
        SubstituteCase{"-Djava.library.path=${natives_directory}", "-Djava.library.path=/data/natives/1.20.1"},
        SubstituteCase{"${resolution_width}x${resolution_width}", "925x925"},
        SubstituteCase{"${clientid}", ""},
        SubstituteCase{"${x}", "${x}"},
        SubstituteCase{"${Natives_Directory}", "${Natives_Directory}"},
        SubstituteCase{"${x${clientid}}", "${x}"},
        SubstituteCase{"${resolution_width", "${resolution_width"},
        SubstituteCase{"$${clientid}$", "$$"},
        SubstituteCase{"{}", "{}"},
        // A value is never scanned again, whatever it holds.
        SubstituteCase{"--username ${auth_player_name}", "--username ${natives_directory}"}));

// Wraps a value together with the rules that decide whether it is included.
vm::VariableArgument guarded(vm::ArgumentValue value, std::vector<vm::Rule> rules) {
    return vm::ComplexArgument{.value = std::move(value), .rules = std::move(rules)};
}
// The OS is matched by name only, because the arch is left unset.
vm::Rule allow_os(std::string name) {
    return vm::Rule{.action = "allow", .os = vm::Os{.name = std::move(name), .arch = std::nullopt}, .features = {}};
}
// Requires one named feature to be true.
vm::Rule allow_feature(std::string feature) {
    return vm::Rule{.action = "allow", .os = std::nullopt, .features = vm::FeatureMap{{std::move(feature), true}}};
}
vm::ArgumentValue list(std::vector<std::string> texts) {
    // The variant is built by index, so the value lands in the list alternative or the single-text
    // alternative exactly.
    return vm::ArgumentValue(std::in_place_index<vm::ARGUMENT_LIST>, std::move(texts));
}
vm::ArgumentValue single(std::string text) {
    return vm::ArgumentValue(std::in_place_index<vm::ARGUMENT_SINGLE>, std::move(text));
}

// The results show that a rule on has_custom_resolution is met and one on is_demo_user is not. An
// argument with an empty rule list is dropped. A list contributes each of its elements in order. A
// text with a space, such as "a b", stays a single argument. The OS-guarded list appears only on
// the Windows platform, and the osx argument appears on neither.
TEST(ResolveArguments, KeepsOrderCountAndTextOfEveryValueThatApplies) {
    const std::vector<vm::VariableArgument> arguments{
        std::string("--clientId"),
        std::string("${clientid}"),
        guarded(list({"--width", "${resolution_width}"}), {allow_feature("has_custom_resolution")}),
        guarded(single("--demo"), {allow_feature("is_demo_user")}),
        guarded(list({"-Dos.name=Windows 10", "-Dos.version=10.0"}), {allow_os("windows")}),
        guarded(single("-XstartOnFirstThread"), {allow_os("osx")}),
        guarded(single("never"), {}),
        std::string("a b"),
    };
    EXPECT_EQ(resolve_arguments(arguments, VARIABLES, WINDOWS),
              (std::vector<std::string>{"--clientId", "", "--width", "925", "-Dos.name=Windows 10",
                                        "-Dos.version=10.0", "a b"}));
    EXPECT_EQ(resolve_arguments(arguments, VARIABLES, LINUX),
              (std::vector<std::string>{"--clientId", "", "--width", "925", "a b"}));
}

// The asset index id is derived from the id before the id is moved into the document. For example,
// "1.20.1" gives an index id of "1.20.1-index".
vm::VersionMetadata document(std::string id, bool with_index) {
    vm::VersionMetadata metadata;
    if (with_index) metadata.asset_index = shared::version::asset_metadata::AssetIndex{.id = id + "-index"};
    metadata.id = std::move(id);
    return metadata;
}

LaunchInputs inputs(std::string uuid, bool online) {
    LaunchInputs in;
    in.natives_dir = "/data/natives/1.20.1";
    in.libraries_dir = "/data/libraries";
    in.assets_dir = "/assets";
    in.game_directory = "/data/instances/Test";
    in.classpath = "/a.jar:/b.jar";
    in.classpath_separator = ":";
    in.player_name = "Steve";
    in.player_uuid = std::move(uuid);
    in.access_token = "token";
    in.online = online;
    return in;
}

// The version name comes from the last document in the chain ("1.20.1-forge"), while the asset
// index name comes from the first document. The dashed 36-character UUID is written without its
// dashes, giving 32 characters. The resolution and the empty client and xuid values are fixed.
// Because online is true, the user type is "mojang".
TEST(LaunchVariables, HoldsTheTwentyValuesOfOneLaunch) {
    const std::vector<vm::VersionMetadata> chain{document("1.20.1", true), document("1.20.1-forge", false)};
    const auto table = launch_variables(inputs("0123abcd-0000-1111-2222-333344445555", true), chain);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    EXPECT_EQ(*table, (LaunchVariables{
                          {"natives_directory", "/data/natives/1.20.1"},
                          {"launcher_name", "vedi-divarivav-urovared"},
                          {"launcher_version", "1.6.84-j"},
                          {"classpath", "/a.jar:/b.jar"},
                          {"classpath_separator", ":"},
                          {"library_directory", "/data/libraries"},
                          {"auth_player_name", "Steve"},
                          {"version_name", "1.20.1-forge"},
                          {"game_directory", "/data/instances/Test"},
                          {"assets_root", "/assets"},
                          {"assets_index_name", "1.20.1-index"},
                          {"auth_uuid", "0123abcd000011112222333344445555"},
                          {"auth_access_token", "token"},
                          {"clientid", ""},
                          {"auth_xuid", ""},
                          {"user_type", "mojang"},
                          {"version_type", "release"},
                          {"resolution_width", "925"},
                          {"resolution_height", "530"},
                          {"user_properties", "{}"},
                      }));
}

// With online set to false the user type becomes "offline", and a UUID that has no dashes passes
// through unchanged.
TEST(LaunchVariables, UserTypeFollowsOnlineAndAnUndashedUuidStaysAsItIs) {
    const std::vector<vm::VersionMetadata> chain{document("1.20.1", true)};
    const auto table = launch_variables(inputs("0123abcd000011112222333344445555", false), chain);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("user_type"), "offline");
    EXPECT_EQ(table->at("auth_uuid"), "0123abcd000011112222333344445555");
}

// Only the first document, the root, is asked for an asset index. The child's index does not make
// up for a root that lacks one.
TEST(LaunchVariables, RootWithoutAssetIndexFails) {
    const std::vector<vm::VersionMetadata> chain{document("1.20.1", false), document("child", true)};
    const auto table = launch_variables(inputs("u", true), chain);
    ASSERT_FALSE(table.has_value());
    ASSERT_NE(table.error().as<CompleteMetadataError>(), nullptr);
    EXPECT_EQ(table.error().message(), "Missing asset index");
}

}  // namespace
