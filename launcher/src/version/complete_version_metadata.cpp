/*
 * Reads an instance's version documents by following `inheritsFrom` from the instance's own id up
 * to the root, then stores them root first so that each accessor takes either the front (root) or
 * the back (own) document. The argument lists are the one value built from the whole chain. The
 * extra-metadata document is read only when the catalogue entry names both its address and its
 * checksum.
 */
#include "version/complete_version_metadata.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "shared/paths.hpp"

namespace launcher::version::complete_version_metadata {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
using shared::version::asset_metadata::AssetIndex;
using shared::version::version_manifest::VersionInfo;

std::string CompleteMetadataError::message() const {
    switch (kind) {
        case Kind::MissingAssetIndex: return "Missing asset index";
        case Kind::MissingClientDownload: return "Missing client download";
    }
    // Reached only for a kind value outside the two enumerators.
    shared::fatal("unknown CompleteMetadataError case");
}

std::string CompleteMetadataError::debug() const {
    switch (kind) {
        case Kind::MissingAssetIndex: return "MissingAssetIndex";
        case Kind::MissingClientDownload: return "MissingClientDownload";
    }
    shared::fatal("unknown CompleteMetadataError case");
}

// back() and front() rely on a non-empty chain, which the loader ensures because a failed read of
// the entry's own document fails the whole load.
const std::string& CompleteVersionMetadata::version_id() const { return version_chain.back().id; }

const std::string& CompleteVersionMetadata::base_version_id() const { return version_chain.front().id; }

shared::Result<const AssetIndex*> CompleteVersionMetadata::asset_index() const {
    const auto& index = version_chain.front().asset_index;
    if (!index) return shared::fail(CompleteMetadataError{CompleteMetadataError::Kind::MissingAssetIndex});
    return &*index;
}

shared::Result<const vm::Download*> CompleteVersionMetadata::client_download() const {
    const auto& downloads = version_chain.front().downloads;
    if (!downloads || !downloads->client) {
        return shared::fail(CompleteMetadataError{CompleteMetadataError::Kind::MissingClientDownload});
    }
    return &*downloads->client;
}

const std::string& CompleteVersionMetadata::main_class() const { return version_chain.back().main_class; }

std::string CompleteVersionMetadata::java_major_version_text() const {
    const auto& java = version_chain.front().java_version;
    if (!java) return "8";
    return fmt::format("{}", java->major_version);
}

vm::EffectiveArguments CompleteVersionMetadata::merge_inherited_metadata() const {
    vm::EffectiveArguments merged = vm::effective_arguments(version_chain.front());
    // Worked example: root A with `arguments`, then B with `arguments`, then C with only the older
    // one-line form, then D with `arguments`: the result is C's effective arguments followed by
    // D's lists, since C's replacement discards what A and B added.
    for (auto it = std::next(version_chain.begin()); it != version_chain.end(); ++it) {
        if (it->arguments) {
            merged.game.insert(merged.game.end(), it->arguments->game.begin(), it->arguments->game.end());
            merged.jvm.insert(merged.jvm.end(), it->arguments->jvm.begin(), it->arguments->jvm.end());
        } else if (it->minecraft_arguments) {
            // A document in the older form brings a complete argument string of its own.
            merged = vm::effective_arguments(*it);
        }
    }
    return merged;
}

shared::Result<CompleteVersionMetadata> load_complete_version_metadata(const fs::path& data_dir,
                                                                       const VersionInfo& info) {
    ALMAROQ_TRY(const fs::path versions, shared::paths::checked::versions_dir(data_dir));

    std::vector<vm::VersionMetadata> chain;
    std::unordered_set<std::string> read_ids;
    // Reading starts at the instance's own id, so documents arrive own first, root last.
    std::optional<std::string> current = info.id;
    while (current) {
        // A chain that comes back to a document already read would never end.
        if (!read_ids.insert(*current).second) {
            return shared::fail("Inheritance chain loops back to version {}", shared::debug_quote(*current));
        }
        ALMAROQ_TRY(vm::VersionMetadata document, vm::load_version_metadata(versions, *current));
        // Taken before the document is moved into the chain.
        current = document.inherits_from;
        chain.push_back(std::move(document));
    }
    // The own-first reading order becomes the root-first order the accessors index.
    std::reverse(chain.begin(), chain.end());

    CompleteVersionMetadata complete{
        .instance_name = info.display_name(),
        .version_chain = std::move(chain),
        .extra_metadata = std::nullopt,
    };
    // The directory is there whether or not the instance has such a document.
    ALMAROQ_TRY_STATUS(shared::paths::checked::versions_extra_dir(data_dir));
    // Either field alone leaves `extra_metadata` empty and reads nothing.
    if (info.extra_metadata_url && info.extra_metadata_sha1) {
        ALMAROQ_TRY(complete.extra_metadata,
                    shared::version::extra_version_metadata::read_extra_version_metadata(data_dir,
                                                                                         complete.instance_name));
    }
    return complete;
}

}  // namespace launcher::version::complete_version_metadata
