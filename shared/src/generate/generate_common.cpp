/*
 * Implements the helpers the generators share: trimming base addresses, percent-encoding one path
 * segment, fetching a game version's document through the adaptive download, and single GET
 * requests that return the whole body. Each helper works on its own arguments and keeps no state
 * between calls.
 */
#include "generate/generate_common.hpp"

#include <utility>

#include <fmt/format.h>

#include "java_text.hpp"
#include "shared/adaptive_download.hpp"
#include "shared/http.hpp"

namespace shared::loader_generator::detail {

std::string_view trim_trailing_slashes(std::string_view base) noexcept {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

std::string encode_path_segment(std::string_view text) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The byte is read as unsigned so that one above 0x7F prints as two hex digits: 0xC3
        // becomes %C3.
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alnum || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

Result<VersionMetadata> fetch_game_document(const VersionInfo& info, const std::filesystem::path& versions_dir,
                                            const GenerateOptions& options) {
    adaptive_download::Options download;
    // Only the certificate file and the stop token are carried over; every other download option
    // keeps its default.
    download.ca_file = options.ca_file;
    download.stop = options.stop;
    return version::version_metadata::fetch_version_metadata(info.metadata_source(), versions_dir, download);
}

Result<std::string> fetch_body(const std::string& url, const FetchOptions& options) {
    // Each call builds its own client, so no connection is shared between calls. A failure to
    // create the client is returned as it is.
    ALMAROQ_TRY(auto client, http::Client::create(http::ClientOptions{.ca_file = options.ca_file}));
    http::RequestOptions request;
    request.error_for_status = options.error_for_status;
    request.stop = options.stop;
    ALMAROQ_TRY(http::Response response, client->get(url, request));
    return std::move(response.body);
}

std::string decode_utf8_lossy(std::string_view bytes) { return java::detail::decode_utf8_lossy(bytes); }

}  // namespace shared::loader_generator::detail
