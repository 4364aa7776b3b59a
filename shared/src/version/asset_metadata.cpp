#include "shared/version/asset_metadata.hpp"

#include <fmt/format.h>

#include "shared/json/json.hpp"
#include "shared/paths.hpp"

namespace shared::version::asset_metadata {

namespace fs = std::filesystem;

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a byte that
// starts none, so that malformed text is still cut somewhere.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The first two characters of `hash`, or nothing when it holds fewer.
std::optional<std::string_view> two_character_prefix(std::string_view hash) {
    std::size_t end = 0;
    for (int i = 0; i < 2; ++i) {
        if (end >= hash.size()) return std::nullopt;
        end += sequence_length(static_cast<unsigned char>(hash[end]));
    }
    if (end > hash.size()) return std::nullopt;
    return hash.substr(0, end);
}

}  // namespace

Result<AssetsMetadata> parse_assets_metadata(std::string_view bytes) {
    auto parsed = json::parse<AssetsMetadata>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

Result<std::vector<DownloadEntry>> asset_object_entries(const AssetsMetadata& metadata,
                                                        const fs::path& assets_dir, std::string_view base_url,
                                                        bool overwrite) {
    const fs::path objects_dir = assets_dir / "objects";
    std::vector<DownloadEntry> entries;
    entries.reserve(metadata.objects.size());
    for (const auto& [name, object] : metadata.objects) {
        const std::string& hash = object.hash;
        // The hash names a file and its prefix a directory; a prefix such as ".."
        // would lead out of the objects directory.
        const auto prefix = two_character_prefix(hash);
        if (!paths::is_plain_name(hash) || !prefix || !paths::is_plain_name(*prefix)) {
            return fail("Bad asset hash: {}", debug_quote(hash));
        }
        entries.push_back(DownloadEntry{
            .url = fmt::format("{}/{}/{}", base_url, *prefix, hash),
            .path = objects_dir / paths::utf8_path(*prefix) / paths::utf8_path(hash),
            .sha1 = hash,
            .verify_existing = overwrite,
        });
    }
    return entries;
}

}  // namespace shared::version::asset_metadata
