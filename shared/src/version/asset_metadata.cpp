#include "shared/version/asset_metadata.hpp"

#include <string>
#include <type_traits>


#include "shared/json/json.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace shared::version::asset_metadata {

namespace fs = std::filesystem;

namespace {

// The first two characters of `hash`, or nothing when it holds fewer.
std::optional<std::string_view> two_character_prefix(std::string_view hash) {
    std::size_t end = 0;
    for (int i = 0; i < 2; ++i) {
        if (end >= hash.size()) return std::nullopt;
        end += read_code_point(hash.substr(end)).length;
    }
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

Result<AssetObjectEntries> AssetObjectEntries::of(const AssetsMetadata& metadata, const fs::path& assets_dir,
                                                  std::string_view base_url, bool overwrite) {
    AssetObjectEntries entries;
    entries.objects_.reserve(metadata.objects.size());
    for (const auto& [name, object] : metadata.objects) {
        // The hash names a file and its prefix a directory; a prefix such as ".."
        // would lead out of the objects directory.
        const auto prefix = two_character_prefix(object.hash);
        if (!paths::is_plain_name(object.hash) || !prefix || !paths::is_plain_name(*prefix)) {
            return fail("Bad asset hash: {}", debug_quote(object.hash));
        }
        entries.objects_.push_back(&object);
    }
    entries.objects_dir_ = (assets_dir / "objects").native();
    entries.base_url_ = base_url;
    entries.overwrite_ = overwrite;
    return entries;
}

DownloadEntry AssetObjectEntries::entry(std::size_t index) const {
    const ObjectData& object = *objects_[index];
    const std::string& hash = object.hash;
    const std::string_view prefix = *two_character_prefix(hash);  // checked by of()
    // Each address and path is put together as one text, and the path is parsed once.
    std::string url;
    url.reserve(base_url_.size() + prefix.size() + hash.size() + 2);
    url.append(base_url_).append(1, '/').append(prefix).append(1, '/').append(hash);
    fs::path::string_type path;
    path.reserve(objects_dir_.size() + prefix.size() + hash.size() + 2);
    path.append(objects_dir_)
        .append(1, fs::path::preferred_separator)
        .append(native_text(prefix))
        .append(1, fs::path::preferred_separator)
        .append(native_text(hash));
    return DownloadEntry{
        .url = std::move(url),
        .path = fs::path(std::move(path)),
        .sha1 = hash,
        .verify_existing = overwrite_,
        .size = object.size,
    };
}

Result<std::vector<DownloadEntry>> asset_object_entries(const AssetsMetadata& metadata,
                                                        const fs::path& assets_dir, std::string_view base_url,
                                                        bool overwrite) {
    ALMAROQ_TRY(const AssetObjectEntries objects,
                AssetObjectEntries::of(metadata, assets_dir, base_url, overwrite));
    std::vector<DownloadEntry> entries;
    entries.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) entries.push_back(objects.entry(i));
    return entries;
}

}  // namespace shared::version::asset_metadata
