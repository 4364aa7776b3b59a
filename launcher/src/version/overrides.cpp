/*
 * Parses the three library documents compiled into the launcher and rewrites version library lists
 * with them. Each document is parsed into a function-local static on its first use, and a failed
 * parse stops the program. The lookups return views and pointers into those statics. The pass runs
 * in two steps: apply_library_patches applies per-library patches, then apply_library_overrides
 * swaps in the LWJGL replacement sets. collect_overridden_libraries runs both over a whole chain
 * and merges the results through one seen map. The override document is parsed only when a
 * version's id maps to an LWJGL version, and the atomic flag records whether that has happened.
 */
#include "version/overrides.hpp"

#include <atomic>
#include <utility>

#include "shared/json/json.hpp"
#include "shared/logs.hpp"

namespace launcher::resources {
// Compiled in from launcher/resources (cmake/embed.cmake).
std::string_view library_overrides_json();
std::string_view library_patches_json();
std::string_view lwjgl_version_map_json();
}  // namespace launcher::resources

// A set of texts is written in the document as an array; repeated texts collapse.
template <>
struct shared::json::Codec<launcher::version::overrides::TextSet> {
    // The text is read as a plain string array first, so a read that fails returns before clear()
    // and leaves `out` untouched. Duplicates collapse on insert: ["a","a","b"] gives a set of two.
    static bool read(Source& src, launcher::version::overrides::TextSet& out) {
        std::vector<std::string> items;
        if (!Codec<std::vector<std::string>>::read(src, items)) return false;
        out.clear();
        for (std::string& item : items) out.insert(std::move(item));
        return true;
    }
    // The texts come out in the unordered set's iteration order, so a written array need not keep
    // the order it was read in.
    static void write(Writer& w, const launcher::version::overrides::TextSet& value) {
        w.begin_array();
        for (const std::string& item : value) w.string(item);
        w.end_array();
    }
};

template <>
struct shared::json::Record<launcher::version::overrides::Replacement> {
    using T = launcher::version::overrides::Replacement;
    static constexpr std::string_view name = "Replacement";
    static constexpr auto fields =
        std::make_tuple(field("libraries", &T::libraries), field("version", &T::version));
};

template <>
struct shared::json::Record<launcher::version::overrides::LibraryOverrides> {
    using T = launcher::version::overrides::LibraryOverrides;
    static constexpr std::string_view name = "LibraryOverrides";
    static constexpr auto fields =
        std::make_tuple(field("lwjgl_group_ids", &T::lwjgl_group_ids), field("overrides", &T::overrides));
};

template <>
struct shared::json::Record<launcher::version::overrides::LibraryPatch> {
    using T = launcher::version::overrides::LibraryPatch;
    static constexpr std::string_view name = "LibraryPatch";
    static constexpr auto fields = std::make_tuple(field("downloads", &T::downloads),
                                                   field("natives", &T::natives), field("rules", &T::rules));
};

template <>
struct shared::json::Record<launcher::version::overrides::LibraryPatches> {
    using T = launcher::version::overrides::LibraryPatches;
    static constexpr std::string_view name = "LibraryPatches";
    // The JSON key "additionalLibraries" is camel case while the member is not; the key must match
    // the document exactly.
    static constexpr auto fields = std::make_tuple(field("match", &T::match), field("override", &T::override),
                                                   field("additionalLibraries", &T::additional_libraries));
};

namespace launcher::version::overrides {

namespace {

constexpr std::string_view LOG = "launcher::version::overrides";

// Atomic because the static initialiser of LIBRARY_OVERRIDES may run on one thread while another
// reads the flag through detail::library_overrides_parsed.
std::atomic<bool> overrides_parsed{false};

// Converts the JSON reader's error into a shared::Error, so the three public readers share one
// result type.
template <typename T>
shared::Result<T> parse_document(std::string_view text) {
    auto parsed = shared::json::parse<T>(text);
    if (!parsed) return shared::fail(shared::Error(std::move(parsed).error()));
    return std::move(*parsed);
}

// The part of a library name before its first ':' (the whole name without one).
std::string_view group_of(std::string_view name) {
    // "org.lwjgl:lwjgl:3.3.1" gives "org.lwjgl". With no ':' present, find returns npos and
    // substr(0, npos) gives the whole name.
    return name.substr(0, name.find(':'));
}

}  // namespace

shared::Result<LibraryOverrides> parse_library_overrides(std::string_view text) {
    return parse_document<LibraryOverrides>(text);
}

shared::Result<std::vector<LibraryPatches>> parse_library_patches(std::string_view text) {
    return parse_document<std::vector<LibraryPatches>>(text);
}

shared::Result<TextMap> parse_lwjgl_version_matches(std::string_view text) {
    return parse_document<TextMap>(text);
}

const LibraryOverrides& LIBRARY_OVERRIDES() {
    // The flag is stored inside the initialiser, after parsed_or_fatal has returned. A document
    // that fails to parse therefore stops the program before the flag can ever turn true.
    static const LibraryOverrides document = [] {
        auto parsed = detail::parsed_or_fatal(parse_library_overrides(resources::library_overrides_json()),
                                              "Failed to parse library overrides");
        overrides_parsed.store(true);
        return parsed;
    }();
    return document;
}

const std::vector<LibraryPatches>& LIBRARY_PATCHES() {
    static const std::vector<LibraryPatches> document = detail::parsed_or_fatal(
        parse_library_patches(resources::library_patches_json()), "Failed to parse library patches");
    return document;
}

const TextMap& LWJGL_VERSION_MATCHES() {
    static const TextMap document =
        detail::parsed_or_fatal(parse_lwjgl_version_matches(resources::lwjgl_version_map_json()),
                                "Failed to parse lwjgl version matches");
    return document;
}

namespace detail {
bool library_overrides_parsed() noexcept {
    return overrides_parsed.load();
}
}  // namespace detail

// The transparent hash lets the lookup take the string_view directly, without copying it. The
// returned view points into the static map, so it stays valid for the rest of the run.
std::optional<std::string_view> lwjgl_version_of(std::string_view game_version_id) {
    const TextMap& map = LWJGL_VERSION_MATCHES();
    const auto found = map.find(game_version_id);
    if (found == map.end()) return std::nullopt;
    return std::string_view(found->second);
}

bool is_lwjgl_group(std::string_view group) {
    return LIBRARY_OVERRIDES().lwjgl_group_ids.contains(group);
}

// The pointers point into the static document, so they outlive the call. Sets are compared with
// exact string equality and kept in document order.
std::vector<const Replacement*> replacement_sets(std::string_view lwjgl_version) {
    std::vector<const Replacement*> sets;
    for (const Replacement& set : LIBRARY_OVERRIDES().overrides) {
        if (set.version == lwjgl_version) sets.push_back(&set);
    }
    return sets;
}

std::vector<const LibraryPatches*> patches_of(std::string_view library_name) {
    std::vector<const LibraryPatches*> entries;
    for (const LibraryPatches& entry : LIBRARY_PATCHES()) {
        if (entry.match.contains(library_name)) entries.push_back(&entry);
    }
    return entries;
}

// For each library, the additional libraries of every matching entry go before the patched library
// itself, and overrides apply in entry order, so a later entry's field wins. Example: with E1
// overriding rules and E2 adding A, library L comes out as [A, L with E1's rules].
std::vector<Library> apply_library_patches(const std::vector<Library>& libraries) {
    std::vector<Library> patched;
    patched.reserve(libraries.size());
    for (const Library& library : libraries) {
        Library working = library;
        for (const LibraryPatches* entry : patches_of(working.name)) {
            if (entry->override) {
                shared::logs::info(LOG, "Modifying library: {}", working.name);
                const LibraryPatch& patch = *entry->override;
                if (patch.downloads) working.downloads = patch.downloads;
                if (patch.natives) working.natives = patch.natives;
                if (patch.rules) working.rules = patch.rules;
            }
            if (entry->additional_libraries) {
                shared::logs::info(LOG, "Adding additional libraries for {}", working.name);
                patched.insert(patched.end(), entry->additional_libraries->begin(),
                               entry->additional_libraries->end());
            }
        }
        patched.push_back(std::move(working));
    }
    // The count includes the additional libraries that the patches added.
    shared::logs::info(LOG, "Processed {} libraries with mojang overrides", patched.size());
    return patched;
}

std::vector<Library> apply_library_overrides(const VersionMetadata& metadata) {
    // Looked up by the document's exact id; this is the only place that decides whether the
    // override document gets parsed at all.
    const std::optional<std::string_view> lwjgl_version = lwjgl_version_of(metadata.id);
    if (lwjgl_version) {
        shared::logs::info(LOG, "Found main lwjgl version: {}", *lwjgl_version);
    } else {
        shared::logs::info(LOG, "No main lwjgl version found");
    }

    std::vector<Library> patched = apply_library_patches(metadata.libraries);
    // Returning here means LIBRARY_OVERRIDES is never called, so a version without a mapped LWJGL
    // version leaves the override document unparsed.
    if (!lwjgl_version) {
        shared::logs::info(LOG, "Processed {} libraries with overrides", patched.size());
        return patched;
    }

    std::vector<Library> result;
    result.reserve(patched.size());
    // Every library whose group is listed as LWJGL is dropped, including any that a patch added.
    // The others are moved out of `patched`, which is not used again.
    for (Library& library : patched) {
        if (!is_lwjgl_group(group_of(library.name))) result.push_back(std::move(library));
    }
    // If no set carries the version, the LWJGL libraries stay removed and nothing replaces them.
    for (const Replacement* set : replacement_sets(*lwjgl_version)) {
        shared::logs::info(LOG, "Adding override libraries for version {}", *lwjgl_version);
        result.insert(result.end(), set->libraries.begin(), set->libraries.end());
    }
    shared::logs::info(LOG, "Processed {} libraries with overrides", result.size());
    return result;
}

std::vector<Library> collect_overridden_libraries(std::span<const VersionMetadata> chain,
                                                  const platform::GamePlatform& target) {
    shared::version::version_metadata::SeenLibraries seen;
    std::vector<Library> result;
    // The most derived document first: the first version met of a library wins.
    for (auto document = chain.rbegin(); document != chain.rend(); ++document) {
        // `seen` persists across documents, so a library that a parent document repeats is dropped
        // once a more derived document has kept it. Only the values that dedupe_platform_library
        // returns are kept.
        for (Library& library : apply_library_overrides(*document)) {
            if (auto kept = shared::version::version_metadata::dedupe_platform_library(
                    seen, std::move(library), target))
                result.push_back(std::move(*kept));
        }
    }
    return result;
}

}  // namespace launcher::version::overrides
