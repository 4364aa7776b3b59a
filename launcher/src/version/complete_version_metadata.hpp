#pragma once
// An instance's game-version documents along its `inheritsFrom` chain, with its
// extra-metadata document and its display name. Nothing is merged into one
// document: each accessor says which document of the chain supplies its value.
//
// A record is made once by load_complete_version_metadata and never changed, so
// any number of threads may read it at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/error.hpp"
#include "shared/version/asset_metadata.hpp"
#include "shared/version/extra_version_metadata.hpp"
#include "shared/version/library.hpp"
#include "shared/version/version_manifest.hpp"
#include "shared/version/version_metadata.hpp"

namespace launcher::version::complete_version_metadata {

struct CompleteMetadataError {
    enum class Kind : std::uint8_t {
        MissingAssetIndex,      // "Missing asset index"
        MissingClientDownload,  // "Missing client download"
    };
    Kind kind;

    std::string message() const;
    std::string debug() const;  // the case name

    bool operator==(const CompleteMetadataError&) const = default;
};

struct CompleteVersionMetadata {
    // The instance's display name: the instance directory and the extra-metadata
    // file are named by it.
    std::string instance_name;
    // Root document (the one without `inheritsFrom`) first, the instance's own
    // document last. Never empty.
    std::vector<shared::version::version_metadata::VersionMetadata> version_chain;
    // Present exactly when the instance's catalogue entry names both the address
    // and the SHA-1 of an extra-metadata document.
    std::optional<shared::version::extra_version_metadata::ExtraVersionMetadata> extra_metadata;

    // The instance's own document's id: the game jar and `version_name`.
    const std::string& version_id() const;
    // The root document's id: the natives directory.
    const std::string& base_version_id() const;
    // The root document's asset index alone, or MissingAssetIndex.
    shared::Result<const shared::version::asset_metadata::AssetIndex*> asset_index() const;
    // The root document's client download alone, or MissingClientDownload.
    shared::Result<const shared::version::version_metadata::Download*> client_download() const;
    // The instance's own document's main class.
    const std::string& main_class() const;
    // The root document's `javaVersion` `majorVersion` in decimal, or "8" when the
    // root document names none; later documents are not consulted.
    std::string java_major_version_text() const;
    // The game and JVM arguments of the whole chain: the root's effective
    // arguments, then, document by document towards the instance's own, the
    // `arguments` lists appended, or everything replaced by the effective
    // arguments of a document in the older one-line form.
    shared::version::version_metadata::EffectiveArguments merge_inherited_metadata() const;
};

// Reads <data>/versions/<id>/<id>.json for the entry's `id`, then the document of
// each `inheritsFrom` in turn, and, when the entry names both `extra_metadata_url`
// and `extra_metadata_sha1`, <data>/versions_extra/<display name>.json. Reads the
// disk only. Fails with the first reader's error unchanged, or with an error naming
// the id when a chain names an id a second time (it would never end).
shared::Result<CompleteVersionMetadata> load_complete_version_metadata(
    const std::filesystem::path& data_dir, const shared::version::version_manifest::VersionInfo& info);

}  // namespace launcher::version::complete_version_metadata
