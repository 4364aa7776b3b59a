#pragma once
// One Java library of a game version: its Maven coordinate, where its files are
// downloaded from, when it applies, and which classified file holds its native code.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/version/rules.hpp"

namespace shared::version::version_metadata {

// One downloadable file. Neither text is validated when read.
struct Download {
    std::string sha1{};
    std::string url{};

    bool operator==(const Download&) const = default;
};

struct LibraryDownloads {
    std::optional<Download> artifact{};                            // the main file
    std::optional<std::map<std::string, Download>> classifiers{};  // by classifier name

    bool operator==(const LibraryDownloads&) const = default;
};

struct Library {
    std::string name{};  // group:artifact:version[:classifier]
    std::optional<LibraryDownloads> downloads{};
    std::optional<std::vector<Rule>> rules{};  // an empty list is present and allows nothing
    std::optional<std::string> url{};          // repository base when `downloads` is absent
    std::optional<std::string> sha1{};         // of the main file fetched by way of `url`
    // Operating-system key ("windows") to the classifier holding the native code.
    std::optional<std::map<std::string, std::string>> natives{};

    bool operator==(const Library&) const = default;
};

}  // namespace shared::version::version_metadata

template <>
struct shared::json::Record<shared::version::version_metadata::Download> {
    using T = shared::version::version_metadata::Download;
    static constexpr std::string_view name = "Download";
    static constexpr auto fields = std::make_tuple(field("sha1", &T::sha1), field("url", &T::url));
};

template <>
struct shared::json::Record<shared::version::version_metadata::LibraryDownloads> {
    using T = shared::version::version_metadata::LibraryDownloads;
    static constexpr std::string_view name = "LibraryDownloads";
    static constexpr auto fields =
        std::make_tuple(field("artifact", &T::artifact), field("classifiers", &T::classifiers));
};

template <>
struct shared::json::Record<shared::version::version_metadata::Library> {
    using T = shared::version::version_metadata::Library;
    static constexpr std::string_view name = "Library";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("downloads", &T::downloads), field("rules", &T::rules),
                        field("url", &T::url), field("sha1", &T::sha1), field("natives", &T::natives));
};
