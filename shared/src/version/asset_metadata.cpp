#include "shared/version/asset_metadata.hpp"

#include <string>
#include <type_traits>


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

// A UTF-8 name in the spelling of the system's paths, without making a path of it
// where the two are the same.
template <typename Char = fs::path::value_type>
std::basic_string<Char> native_text(std::string_view text) {
    if constexpr (std::is_same_v<Char, char>) {
        return std::basic_string<Char>(text);
    } else {
        return paths::utf8_path(text).native();
    }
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
    // Thousands of entries are made on every synchronisation: each address and
    // path is put together as one text, and the path is parsed once.
    const fs::path::string_type objects_dir = (assets_dir / "objects").native();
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
        std::string url;
        url.reserve(base_url.size() + prefix->size() + hash.size() + 2);
        url.append(base_url).append(1, '/').append(*prefix).append(1, '/').append(hash);
        fs::path::string_type path;
        path.reserve(objects_dir.size() + prefix->size() + hash.size() + 2);
        path.append(objects_dir)
            .append(1, fs::path::preferred_separator)
            .append(native_text(*prefix))
            .append(1, fs::path::preferred_separator)
            .append(native_text(hash));
        entries.push_back(DownloadEntry{
            .url = std::move(url),
            .path = fs::path(std::move(path)),
            .sha1 = hash,
            .verify_existing = overwrite,
            .size = object.size,
        });
    }
    return entries;
}

}  // namespace shared::version::asset_metadata
