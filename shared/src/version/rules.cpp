/*
 * Decides whether a list of rules allows a target OS name and arch. A rule takes part only when
 * its os and feature conditions both match. Any matching rule whose action is not "allow" denies
 * at once. Otherwise at least one matching allow rule is needed.
 */
#include "shared/version/rules.hpp"

namespace shared::version::version_metadata {

namespace {

bool os_matches(const Os& os, std::string_view os_name, std::string_view arch) {
    // An arch condition must equal the target arch exactly; with no arch condition, any arch
    // passes.
    if (os.arch && *os.arch != arch) return false;
    if (!os.name) return true;
    const std::string_view name = *os.name;
    // Example of the combined form: name "windows-arm64" matches os "windows" with arch "arm64",
    // since its 13 characters are 7 + 1 + 5, with the dash at index 7.
    if (name == os_name) return true;
    // "<os>-<arch>", compared as one text.
    return name.size() == os_name.size() + 1 + arch.size() && name.starts_with(os_name) &&
           name[os_name.size()] == '-' && name.ends_with(arch);
}

bool features_match(const FeatureMap& features) {
    for (const auto& [feature, wanted] : features) {
        // Only HAS_CUSTOM_RESOLUTION counts as present, so a rule that wants any other feature to
        // be true fails, and a rule that wants it false passes.
        const bool present = feature == HAS_CUSTOM_RESOLUTION;
        if (wanted != present) return false;
    }
    return true;
}

}  // namespace

bool rules_allow(std::span<const Rule> rules, std::string_view os_name, std::string_view arch) noexcept {
    bool allowed = false;
    for (const Rule& rule : rules) {
        if (rule.os && !os_matches(*rule.os, os_name, arch)) continue;
        if (rule.features && !features_match(*rule.features)) continue;
        // A matching deny ends the check immediately, whatever later rules say.
        if (rule.action != "allow") return false;
        allowed = true;
    }
    // False when no rule matched, including for an empty span.
    return allowed;
}

}  // namespace shared::version::version_metadata
