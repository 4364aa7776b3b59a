#pragma once
// Rule lists: whether one library or one guarded argument of a game-version
// document applies to the platform the game runs on.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "shared/json/codec.hpp"

namespace shared::version::version_metadata {

// The platform condition of a rule. Each field is no condition when absent.
struct Os {
    // A bare operating-system name ("windows") or a name, "-" and an architecture
    // ("windows-arm64").
    std::optional<std::string> name{};
    // An architecture, compared with the given one as a whole.
    std::optional<std::string> arch{};

    bool operator==(const Os&) const = default;
};

// Feature name to whether the rule needs the feature present (true) or absent.
using FeatureMap = std::map<std::string, bool>;

struct Rule {
    // Exactly "allow" makes an allowing rule; any other text a forbidding one.
    std::string action{};
    std::optional<Os> os{};
    std::optional<FeatureMap> features{};

    bool operator==(const Rule&) const = default;
};

// The launcher's feature set holds this one feature and no other.
inline constexpr std::string_view HAS_CUSTOM_RESOLUTION = "has_custom_resolution";

// True when at least one rule of `rules` matches the platform and the feature set
// and no matching rule forbids. An empty list yields false. Comparisons are exact,
// byte for byte.
bool rules_allow(std::span<const Rule> rules, std::string_view os_name, std::string_view arch) noexcept;

inline bool rules_allow(std::span<const Rule> rules, const platform::GamePlatform& target) noexcept {
    return rules_allow(rules, target.os_name, target.arch);
}

}  // namespace shared::version::version_metadata

template <>
struct shared::json::Record<shared::version::version_metadata::Os> {
    using T = shared::version::version_metadata::Os;
    static constexpr std::string_view name = "Os";
    static constexpr auto fields = std::make_tuple(field("name", &T::name), field("arch", &T::arch));
};

template <>
struct shared::json::Record<shared::version::version_metadata::Rule> {
    using T = shared::version::version_metadata::Rule;
    static constexpr std::string_view name = "Rule";
    static constexpr auto fields =
        std::make_tuple(field("action", &T::action), field("os", &T::os), field("features", &T::features));
};
