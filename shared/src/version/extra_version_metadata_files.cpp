// The extra-metadata document on disk, one file per instance in versions_extra.

#include "shared/json/document_file.hpp"
#include "shared/paths.hpp"
#include "shared/version/extra_version_metadata.hpp"

namespace shared::version::extra_version_metadata {

namespace fs = std::filesystem;

namespace {

// The name is checked before versions_extra is created.
Result<fs::path> extra_document_path(const fs::path& data_dir, std::string_view instance_name) {
    // The name check runs ahead of versions_extra_dir, so a rejected instance name returns its
    // error before that call is made.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(instance_name));
    ALMAROQ_TRY(fs::path versions_extra, paths::checked::versions_extra_dir(data_dir));
    // The checked instance name is joined onto the versions_extra directory only here, after both
    // checks have passed.
    return paths::checked::extra_version_json_path(std::move(versions_extra), instance_name);
}

}  // namespace

// Reading and parsing are separate steps: a read failure returns its own error, and only bytes
// that were actually read reach parse_extra_version_metadata.
Result<ExtraVersionMetadata> read_extra_version_metadata(const fs::path& data_dir, std::string_view instance_name) {
    ALMAROQ_TRY(const fs::path path, extra_document_path(data_dir, instance_name));
    ALMAROQ_TRY(const std::string bytes, json::read_document_file(path));
    return parse_extra_version_metadata(bytes);
}

// Uses the same path derivation as reading, so a document saved for an instance name is the one
// read_extra_version_metadata later loads for that name.
Status save_extra_version_metadata(const ExtraVersionMetadata& metadata, const fs::path& data_dir,
                                    std::string_view instance_name) {
    ALMAROQ_TRY(const fs::path path, extra_document_path(data_dir, instance_name));
    // If path derivation fails, nothing is serialized or written.
    return json::write_document_file(path, serialize_extra_version_metadata(metadata));
}

}  // namespace shared::version::extra_version_metadata
