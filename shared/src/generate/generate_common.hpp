#pragma once
// Helpers the generators share: the game version's document, catalogue requests,
// URL building and the texts of installer output.

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/generate/loader_generator.hpp"

namespace shared::loader_generator::detail {

// The base address without its trailing "/"s.
std::string_view trim_trailing_slashes(std::string_view base) noexcept;

// `text` percent-encoded for one URL path segment: the characters a segment may
// hold as they are (letters, digits, "-._~!$&'()*+,;=:@"), every other byte as
// %XX with capital hex digits. "/", "?", "#", "%" and spaces are always encoded.
std::string encode_path_segment(std::string_view text);

// The document of the game version that `info` installs (its metadata_source()),
// kept in `versions_dir` as fetch_version_metadata keeps it, fetched with the
// generation's certificates and stop token.
Result<VersionMetadata> fetch_game_document(const VersionInfo& info, const std::filesystem::path& versions_dir,
                                            const GenerateOptions& options);

// GETs `url` with a client of its own; a status of 400 to 599 fails with the
// status error unless the options turn that off. Gives the whole body.
Result<std::string> fetch_body(const std::string& url, const FetchOptions& options);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace shared::loader_generator::detail
