#pragma once
// The library documents built into the launcher, and the pass that rewrites the
// library lists of a version chain with them.
//
// Three read-only documents, each parsed once, on first use, by whichever thread
// asks first (the others wait for the parse): the LWJGL override document (one
// complete library set per LWJGL version, for every platform), the per-library
// patch list, and the map from game version id to LWJGL version. A document that
// does not parse is a defect of the build: its first use stops the program.
//
// Log target: launcher::version::overrides.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "shared/error.hpp"
#include "shared/version/library.hpp"
#include "shared/version/rules.hpp"
#include "shared/version/version_metadata.hpp"

namespace launcher::version::overrides {

using shared::version::version_metadata::Library;
using shared::version::version_metadata::LibraryDownloads;
using shared::version::version_metadata::Rule;
using shared::version::version_metadata::VersionMetadata;

// Hashing of texts that also takes string views, so lookups need no copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The libraries of one LWJGL version, for every platform, each record restricted
// to its platform by its rules.
struct Replacement {
    std::vector<Library> libraries;
    std::string version;  // compared exactly with the values of the version map
};

struct LibraryOverrides {
    TextSet lwjgl_group_ids;  // Maven groups whose libraries count as LWJGL
    std::vector<Replacement> overrides;
};

// Field values that replace those of a matched library, each whole, when present.
struct LibraryPatch {
    std::optional<LibraryDownloads> downloads;
    std::optional<std::map<std::string, std::string>> natives;
    std::optional<std::vector<Rule>> rules;
};

struct LibraryPatches {
    TextSet match;  // whole library names the entry applies to
    std::optional<LibraryPatch> override;
    std::optional<std::vector<Library>> additional_libraries;  // "additionalLibraries"
};

// The built-in documents.
const LibraryOverrides& LIBRARY_OVERRIDES();
const std::vector<LibraryPatches>& LIBRARY_PATCHES();
const TextMap& LWJGL_VERSION_MATCHES();  // game version id to LWJGL version

// The LWJGL version that a game version uses, or none.
std::optional<std::string_view> lwjgl_version_of(std::string_view game_version_id);
// Whether a Maven group counts as LWJGL.
bool is_lwjgl_group(std::string_view group);
// Every replacement set of that LWJGL version, in document order.
std::vector<const Replacement*> replacement_sets(std::string_view lwjgl_version);
// Every entry of the patch list whose `match` holds the whole name, in order.
std::vector<const LibraryPatches*> patches_of(std::string_view library_name);

// The patch step: each library, with the overrides of its matching entries applied
// in order, preceded by their additional libraries.
std::vector<Library> apply_library_patches(const std::vector<Library>& libraries);

// The document's libraries after the patches; when its id has an LWJGL version,
// without the LWJGL libraries and followed by that version's replacement sets.
std::vector<Library> apply_library_overrides(const VersionMetadata& metadata);

// The library list of a whole chain (root first, as the completed metadata holds
// it): every document rewritten, the most derived first, and each library passed
// with one seen map through dedupe_platform_library for `target`.
std::vector<Library> collect_overridden_libraries(
    std::span<const VersionMetadata> chain, const platform::GamePlatform& target = platform::game_platform());

// Readers of the three documents, for texts other than the built-in ones.
shared::Result<LibraryOverrides> parse_library_overrides(std::string_view text);
shared::Result<std::vector<LibraryPatches>> parse_library_patches(std::string_view text);
shared::Result<TextMap> parse_lwjgl_version_matches(std::string_view text);

namespace detail {
// Whether the override document has been parsed in this process; the pass parses
// it only for a version whose id the map knows.
bool library_overrides_parsed() noexcept;
// The parsed document, or a stop with "<what>: <reader's error>".
template <typename T>
T parsed_or_fatal(shared::Result<T> parsed, std::string_view what) {
    if (!parsed) shared::fatal(fmt::format("{}: {}", what, parsed.error().message()));
    return std::move(*parsed);
}
}  // namespace detail

}  // namespace launcher::version::overrides
