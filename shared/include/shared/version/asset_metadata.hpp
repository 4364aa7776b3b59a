#pragma once
// The asset index: the reference a game-version document holds, the index document
// that maps every asset to the SHA-1 of its contents, and the download entries of
// the asset objects.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build_settings.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/download_entry.hpp"
#include "shared/error.hpp"
#include "shared/json/codec.hpp"

namespace shared::version::asset_metadata {

// The asset store used when an instance names no base of its own. Object addresses
// are formed as "<base>/<prefix>/<hash>", so the base carries no trailing slash.
inline const std::string_view& DEFAULT_ASSETS_URL = build_settings::ASSETS_URL;

struct AssetIndex {
    std::string id{};    // the index is stored as "indexes/<id>.json"
    std::string sha1{};  // of the index file, compared as exact text
    std::string url{};

    bool operator==(const AssetIndex&) const = default;
};

// The size an index gives an object, in bytes. Only a hint for the re-fetch of
// truncated objects: a value that is not a whole number of bytes (1.5, "12", -1,
// true, 1e400) reads as absent rather than failing the whole index.
struct SizeHint : std::optional<std::uint64_t> {
    using std::optional<std::uint64_t>::optional;
};

struct ObjectData {
    std::string hash{};  // SHA-1 of the asset's contents, used as it stands
    SizeHint size{};     // when the index gives it

    bool operator==(const ObjectData&) const = default;
};

struct AssetsMetadata {
    // Asset name to its object. No order: what is derived from it comes out in any order.
    std::unordered_map<std::string, ObjectData> objects{};

    bool operator==(const AssetsMetadata&) const = default;
};

// Reads an index document; keys other than `objects` (and, in an entry, `hash`
// and `size`) are skipped. The error is the JSON reader's, unchanged.
Result<AssetsMetadata> parse_assets_metadata(std::string_view bytes);

// Reads <assets>/indexes/<id>.json (creating the indexes directory). Fails with an
// error naming the id when it is not a plain name (before anything is created),
// with the file system's error or with the JSON reader's error, unchanged.
Result<AssetsMetadata> read_assets_metadata(const std::filesystem::path& assets_dir, std::string_view id);

// Makes sure <assets>/indexes/<id>.json holds the index `index` names, downloading
// it when it is missing or its digest differs from `sha1` (the bytes are checked as
// they arrive), then reads it from disk. `options` go to the downloader unchanged.
// Errors pass unchanged. Blocks the calling thread.
Result<AssetsMetadata> fetch_assets_metadata(const AssetIndex& index, const std::filesystem::path& assets_dir,
                                             const adaptive_download::Options& options = {});

// The entries of asset_object_entries, each made when it is asked for: a re-check
// looks at thousands of objects and needs the address and path of only the few it
// fetches, so they are not held. Borrows `metadata`, which must outlive it.
class AssetObjectEntries {
public:
    // Fails as asset_object_entries does, before any entry is made.
    static Result<AssetObjectEntries> of(const AssetsMetadata& metadata, const std::filesystem::path& assets_dir,
                                         std::string_view base_url, bool overwrite);

    std::size_t size() const { return objects_.size(); }
    // The entry of the object at `index` (below size()), in the map's order.
    DownloadEntry entry(std::size_t index) const;

private:
    AssetObjectEntries() = default;

    std::vector<const ObjectData*> objects_;
    std::filesystem::path::string_type objects_dir_;
    std::string base_url_;
    bool overwrite_ = false;
};

// One entry per object: "<base_url>/<prefix>/<hash>" to
// <assets_dir>/objects/<prefix>/<hash>, where the prefix is the hash's first two
// characters. The base is used as given (a trailing slash gives a doubled one). The
// hash is always the expected SHA-1, so that a download with wrong bytes fails;
// existing objects are hashed only with `overwrite` (verify_existing), so that
// without it they are taken as they are when their size is the index's. Fails, returning no entry, when a hash or its
// prefix is not a plain name or the hash is shorter than two characters.
Result<std::vector<DownloadEntry>> asset_object_entries(const AssetsMetadata& metadata,
                                                        const std::filesystem::path& assets_dir,
                                                        std::string_view base_url, bool overwrite);

}  // namespace shared::version::asset_metadata

template <>
struct shared::json::Record<shared::version::asset_metadata::AssetIndex> {
    using T = shared::version::asset_metadata::AssetIndex;
    static constexpr std::string_view name = "AssetIndex";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("sha1", &T::sha1), field("url", &T::url));
};

template <>
struct shared::json::Codec<shared::version::asset_metadata::SizeHint> {
    static bool read(Source& src, shared::version::asset_metadata::SizeHint& out) {
        std::uint64_t size = 0;
        bool given = false;
        if (!src.read_u64_or_skip(size, given)) return false;
        out.reset();
        if (given) out.emplace(size);
        return true;
    }
    static void write(Writer& w, const shared::version::asset_metadata::SizeHint& value) {
        Codec<std::optional<std::uint64_t>>::write(w, value);
    }
};

template <>
struct shared::json::Record<shared::version::asset_metadata::ObjectData> {
    using T = shared::version::asset_metadata::ObjectData;
    static constexpr std::string_view name = "ObjectData";
    static constexpr auto fields = std::make_tuple(field("hash", &T::hash), defaulted("size", &T::size));
};

template <>
struct shared::json::Record<shared::version::asset_metadata::AssetsMetadata> {
    using T = shared::version::asset_metadata::AssetsMetadata;
    static constexpr std::string_view name = "AssetsMetadata";
    static constexpr auto fields = std::make_tuple(field("objects", &T::objects));
};
