/*
 * Table-checks rules_allow through both its GamePlatform overload and its name-and-architecture
 * overload. The cases show that at least one matching allow is needed and that a matching disallow
 * forbids wherever it stands. Actions and OS names are compared exactly and case-sensitively. An
 * OS name matches either the bare name or "name-arch", and feature maps are matched against
 * has_custom_resolution true and is_demo_user false.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/version/rules.hpp"

namespace {

using shared::version::version_metadata::FeatureMap;
using shared::version::version_metadata::Os;
using shared::version::version_metadata::Rule;
using shared::version::version_metadata::rules_allow;

// Platform for the table: windows on x86_64.
const platform::GamePlatform WINDOWS{.os_name = "windows", .arch = "x86_64"};

// Rule with an action and optional OS and feature conditions; an absent condition matches every
// platform.
Rule rule(std::string action, std::optional<Os> os = std::nullopt,
          std::optional<FeatureMap> features = std::nullopt) {
    return Rule{.action = std::move(action), .os = std::move(os), .features = std::move(features)};
}
// Os condition on the name only, which may also carry a "-arch" suffix.
Os os_name(std::string name) {
    return Os{.name = std::move(name), .arch = std::nullopt};
}

struct RuleCase {
    const char* what;
    std::vector<Rule> rules;
    bool allowed;
};
// Prints the case's description, so a failing row is named in words.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.what;
}

class RulesAllow : public ::testing::TestWithParam<RuleCase> {};

// Both overloads must give the same answer for every row.
TEST_P(RulesAllow, JudgesForWindowsX64) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(rules_allow(c.rules, WINDOWS), c.allowed) << c.what;
    EXPECT_EQ(rules_allow(c.rules, "windows", "x86_64"), c.allowed) << c.what;
}

// Cases named "case" plus index, since descriptions contain spaces that gtest names forbid.
// "windows-x86_64" matches but "windowsx86_64" and "windows-x86_64x" do not, so the suffix needs a
// dash and an exact architecture.
INSTANTIATE_TEST_SUITE_P(
    Table, RulesAllow,
    ::testing::Values(
        RuleCase{"empty list", {}, false}, RuleCase{"allow alone", {rule("allow")}, true},
        RuleCase{"disallow alone", {rule("disallow")}, false},
        RuleCase{"allow, then disallow osx", {rule("allow"), rule("disallow", os_name("osx"))}, true},
        RuleCase{
            "allow, then disallow windows", {rule("allow"), rule("disallow", os_name("windows"))}, false},
        RuleCase{
            "disallow windows, then allow", {rule("disallow", os_name("windows")), rule("allow")}, false},
        RuleCase{"allow osx only", {rule("allow", os_name("osx"))}, false},
        RuleCase{"action Allow", {rule("Allow")}, false},
        RuleCase{"action with trailing space", {rule("allow ")}, false},
        RuleCase{"os windows", {rule("allow", os_name("windows"))}, true},
        RuleCase{"os windows-x86_64", {rule("allow", os_name("windows-x86_64"))}, true},
        RuleCase{"os Windows", {rule("allow", os_name("Windows"))}, false},
        RuleCase{"os windows-arm64", {rule("allow", os_name("windows-arm64"))}, false},
        RuleCase{"os osx-arm64", {rule("allow", os_name("osx-arm64"))}, false},
        RuleCase{"os windows-x86_64x", {rule("allow", os_name("windows-x86_64x"))}, false},
        RuleCase{"os windowsx86_64", {rule("allow", os_name("windowsx86_64"))}, false},
        RuleCase{"os windows, arch x86", {rule("allow", Os{.name = "windows", .arch = "x86"})}, false},
        RuleCase{"os windows, arch x86_64", {rule("allow", Os{.name = "windows", .arch = "x86_64"})}, true},
        RuleCase{"arch x86_64 alone", {rule("allow", Os{.name = std::nullopt, .arch = "x86_64"})}, true},
        RuleCase{"empty os", {rule("allow", Os{})}, true},
        RuleCase{"feature wanted",
                 {rule("allow", std::nullopt, FeatureMap{{"has_custom_resolution", true}})},
                 true},
        RuleCase{"feature unwanted",
                 {rule("allow", std::nullopt, FeatureMap{{"has_custom_resolution", false}})},
                 false},
        RuleCase{
            "other feature wanted", {rule("allow", std::nullopt, FeatureMap{{"is_demo_user", true}})}, false},
        RuleCase{"other feature unwanted",
                 {rule("allow", std::nullopt, FeatureMap{{"is_demo_user", false}})},
                 true},
        RuleCase{"empty features", {rule("allow", std::nullopt, FeatureMap{})}, true},
        RuleCase{"two features wanted",
                 {rule("allow", std::nullopt,
                       FeatureMap{{"has_custom_resolution", true}, {"is_demo_user", true}})},
                 false},
        RuleCase{"disallow that does not match its feature",
                 {rule("allow"), rule("disallow", std::nullopt, FeatureMap{{"is_demo_user", true}})},
                 true},
        RuleCase{"disallow other os, nothing allows", {rule("disallow", os_name("osx"))}, false}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return "case" + std::to_string(param.index); });

// Rules are judged for the platform passed in: linux-only fails on windows and passes on linux,
// and "linux-arm64" needs arm64.
TEST(RulesAllow, JudgesForTheGivenPlatform) {
    const std::vector<Rule> linux_only{rule("allow", os_name("linux"))};
    EXPECT_FALSE(rules_allow(linux_only, WINDOWS));
    EXPECT_TRUE(rules_allow(linux_only, platform::GamePlatform{.os_name = "linux", .arch = "x86_64"}));
    const std::vector<Rule> arm{rule("allow", os_name("linux-arm64"))};
    EXPECT_TRUE(rules_allow(arm, "linux", "arm64"));
    EXPECT_FALSE(rules_allow(arm, "linux", "x86_64"));
}

}  // namespace
