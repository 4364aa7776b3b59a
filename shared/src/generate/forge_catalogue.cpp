// The Forge and NeoForge catalogues and the rules by which a loader version is
// listed, looked up and chosen.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "generate/generate_common.hpp"
#include "shared/generate/forge.hpp"
#include "shared/json/json.hpp"

namespace shared::loader_generator::forge {

namespace {

// The position of the ">" that closes the tag whose text goes on at `from`, passing
// over quoted attribute values and, with `bracketed`, an internal subset in
// brackets; the length of `text` when the tag does not close.
std::size_t tag_close(std::string_view text, std::size_t from, bool bracketed) {
    // Counts '[' minus ']' only for declarations, so a '>' inside an internal subset does not
    // close the tag. In <!DOCTYPE d [<!ENTITY e 'v'>]>, the '>' after the entity is met at count 1
    // and passed over, and the final '>' closes.
    int brackets = 0;
    char quote = 0;
    for (std::size_t j = from; j < text.size(); ++j) {
        const char c = text[j];
        // Inside a quoted value only the same quote character ends it, so '>', brackets and the
        // other kind of quote are plain text there. A quote that never closes runs to the end and
        // gives the length of `text`.
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (bracketed && c == '[') {
            ++brackets;
        } else if (bracketed && c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return j;
        }
    }
    return text.size();
}

// The length of `text` up to the end of its first element (the root), or npos when
// the root does not end. Only the nesting of tags is followed here; the XML reader
// then checks that part of the text, so what follows the root is never read.
std::size_t root_element_end(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Counts element tags opened and not yet closed. Comments, CDATA, processing instructions and
    // declarations are skipped whole, so a '<' inside them is never taken for a tag.
    int depth = 0;
    const auto skip_past = [&](std::string_view terminator, std::size_t from) {
        const std::size_t at = text.find(terminator, from);
        return at == std::string_view::npos ? at : at + terminator.size();
    };
    // For "<?xml?><a><b/></a>tail", the instruction is skipped, <a> raises the depth to 1, <b/>
    // leaves it there, and </a> brings it to 0, returning 18, the length before "tail".
    while (true) {
        i = text.find('<', i);
        if (i == std::string_view::npos) return i;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skip_past("-->", i + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            i = skip_past("]]>", i + 9);
        } else if (rest.starts_with("<?")) {
            i = skip_past("?>", i + 2);
        } else if (rest.starts_with("<!")) {
            // A declaration, possibly with an internal subset in brackets.
            const std::size_t j = tag_close(text, i + 2, true);
            // A declaration that never closes gives npos here, which the check at the end of the
            // loop returns.
            i = j < n ? j + 1 : std::string_view::npos;
        } else if (rest.starts_with("</")) {
            i = skip_past(">", i + 2);
            if (i == std::string_view::npos) return i;
            // The close tag that brings the depth to zero ends the root, and the length just past
            // its '>' is returned. A close tag met at depth 0 also returns at once.
            if (--depth <= 0) return i;
        } else {
            const std::size_t j = tag_close(text, i + 1, false);
            if (j >= n) return std::string_view::npos;
            // A '/' just before '>' marks an empty-element tag, which leaves the depth unchanged.
            // At depth 0 such a tag is the whole root, as in <metadata/>.
            const bool self_closing = text[j - 1] == '/';
            i = j + 1;
            if (!self_closing) {
                ++depth;
            } else if (depth == 0) {
                return i;
            }
        }
        if (i == std::string_view::npos) return i;
    }
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims only the four XML whitespace characters from both ends; other kinds of space stay.
std::string trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// CDATA counts as text alongside plain character data, so <version><![CDATA[1.0]]></version> reads
// as 1.0.
bool is_text(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The one child element called `name`; fails when there is none or more than one.
Result<pugi::xml_node> single_child(const pugi::xml_node& parent, const char* name) {
    pugi::xml_node found;
    for (const pugi::xml_node& child : parent.children()) {
        // Text, comments and elements with other names are passed over; the name must match
        // exactly, case included.
        if (child.type() != pugi::node_element || std::string_view(child.name()) != name) continue;
        if (found) return fail("duplicate field `{}`", name);
        found = child;
    }
    if (!found) return fail("missing field `{}`", name);
    return found;
}

// The text of a `version` element: its text and CDATA pieces, trimmed.
Result<std::string> version_text(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        // A nested element fails with a message worded as a type error; nodes that are neither
        // elements nor text are skipped.
        if (child.type() == pugi::node_element) return fail("invalid type: map, expected a string");
        // The pieces are joined with nothing between them and then trimmed, so " 1.<![CDATA[2]]> "
        // gives "1.2".
        if (is_text(child)) text += child.value();
    }
    return trim_xml_space(text);
}

// The numeric parts of a version text.
std::vector<std::uint32_t> numeric_parts(std::string_view text) {
    // Each maximal run of digits is one part, and every other character only separates parts, so
    // "21.1.0-beta" gives [21, 1, 0] and "1.x" gives [1].
    std::vector<std::uint32_t> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool fits = true;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (fits) {
                value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
                // Adding digits stops once the run passes the 32-bit maximum, which keeps the
                // value within 64 bits. The rest of the run is still consumed, so its remaining
                // digits do not start a new part.
                if (value > std::numeric_limits<std::uint32_t>::max()) fits = false;
            }
        }
        // A run too large for 32 bits is dropped whole, so "1.99999999999" gives [1].
        if (fits) parts.push_back(static_cast<std::uint32_t>(value));
    }
    return parts;
}

// Empty pieces are kept, and the result always has at least one piece: "1..2" gives ["1", "", "2"]
// and "" gives [""].
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// What every NeoForge version of a game version begins with.
std::optional<std::string> neoforge_prefix(std::string_view game_version) {
    std::vector<std::string_view> parts = split_dots(game_version);
    // This branch gives a prefix with no trailing dot, so callers must check the character after
    // it. "1.20.4" gives "20.4" and "1.21" gives "21.0".
    if (game_version.starts_with("1.")) {
        // 1.X.Y is NeoForge X.Y and 1.X is X.0; parts after the third are ignored.
        if (parts.size() == 2) parts.emplace_back("0");
        return fmt::format("{}.{}", parts[1], parts[2]);
    }
    // Later game versions are repeated whole, padded to three parts, before the
    // NeoForge build: 26.1 has 26.1.0.x.
    if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); }))
        return std::nullopt;
    while (parts.size() < 3) parts.emplace_back("0");
    // Any empty part, as in "26..1" or an empty game version, has already given nullopt. "26" pads
    // to "26.0.0.", and its trailing dot marks the boundary by itself.
    return fmt::format("{}.{}.{}.", parts[0], parts[1], parts[2]);
}

// Trailing slashes on the base are dropped first, so "x/" and "x" both give
// "x/net/minecraftforge/forge/" followed by the file name.
std::string forge_files_path(std::string_view base, std::string_view file) {
    return fmt::format("{}/net/minecraftforge/forge/{}", detail::trim_trailing_slashes(base), file);
}

}  // namespace

std::string ForgeError::message() const {
    // Every kind other than NoForgeProfiles is reported with the version-not-found text.
    if (kind == ForgeErrorKind::NoForgeProfiles) return "No forge profiles found";
    return fmt::format("Forge version {} not found for minecraft {}", version, minecraft);
}

std::string ForgeError::debug() const {
    if (kind == ForgeErrorKind::NoForgeProfiles) return "NoForgeProfiles";
    return fmt::format("ForgeVersionNotFound({}, {})", debug_quote(version), debug_quote(minecraft));
}

Result<ForgePromotions> parse_forge_promotions(std::string_view bytes) {
    auto parsed = json::parse<ForgePromotions>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

Result<ForgeVersionMap> parse_forge_version_map(std::string_view bytes) {
    auto parsed = json::parse<ForgeVersionMap>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

Result<NeoforgeMavenMetadata> parse_neoforge_maven_metadata(std::string_view bytes) {
    // Invalid UTF-8 is replaced rather than rejected. The text is then cut just past the root
    // element, so bytes after the root cannot fail the parse. When the root never ends, the whole
    // text goes to the reader, which reports the error.
    std::string text = detail::decode_utf8_lossy(bytes);
    const std::size_t end = root_element_end(text);
    if (end != std::string_view::npos) text.resize(end);

    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // The offset counts bytes in the decoded, cut text, not in the fetched bytes.
    if (!parsed) return fail("{} at offset {}", parsed.description(), parsed.offset);
    const pugi::xml_node root = document.document_element();
    if (!root) return fail("no root element");

    // Both versioning and versions must occur exactly once in their parent.
    ALMAROQ_TRY(const pugi::xml_node versioning, single_child(root, "versioning"));
    ALMAROQ_TRY(const pugi::xml_node versions, single_child(versioning, "versions"));

    // The `version` elements form one run; other elements before it are skipped, and
    // anything but whitespace after its start ends it.
    enum class Run : std::uint8_t { before, inside, after } run = Run::before;
    NeoforgeMavenMetadata metadata;
    // Versions are appended straight into the result, in document order.
    std::vector<std::string>& list = metadata.versioning.versions.version;
    for (const pugi::xml_node& child : versions.children()) {
        const bool is_version = child.type() == pugi::node_element && std::string_view(child.name()) == "version";
        if (is_version) {
            // A version after the run has ended fails, so
            // <version>1</version><x/><version>2</version> is rejected. Elements before the first
            // version are allowed.
            if (run == Run::after) return fail("duplicate field `version`");
            run = Run::inside;
            ALMAROQ_TRY(std::string version, version_text(child));
            list.push_back(std::move(version));
        } else if (run == Run::inside && (child.type() == pugi::node_element || is_text(child))) {
            run = Run::after;
        }
    }
    // Still Run::before only when there is no version element at all.
    if (run == Run::before) return fail("missing field `version`");
    return metadata;
}

Result<std::vector<std::string>> parse_neoforge_versions(std::string_view bytes) {
    ALMAROQ_TRY(NeoforgeMavenMetadata metadata, parse_neoforge_maven_metadata(bytes));
    return std::move(metadata.versioning.versions.version);
}

Result<ForgePromotions> fetch_forge_promotions(std::string_view files_url, const FetchOptions& options) {
    // Fetch and status errors come back from fetch_body unchanged, and the body is parsed only
    // when the fetch succeeds.
    ALMAROQ_TRY(const std::string body, detail::fetch_body(forge_files_path(files_url, "promotions_slim.json"), options));
    return parse_forge_promotions(body);
}

Result<ForgeVersionMap> fetch_forge_versions(std::string_view files_url, const FetchOptions& options) {
    ALMAROQ_TRY(const std::string body, detail::fetch_body(forge_files_path(files_url, "maven-metadata.json"), options));
    return parse_forge_version_map(body);
}

Result<std::vector<std::string>> fetch_neoforge_versions(std::string_view maven_url, const FetchOptions& options) {
    // Trailing slashes on the base are dropped before the fixed path is added.
    const std::string url = fmt::format("{}/releases/net/neoforged/neoforge/maven-metadata.xml",
                                        detail::trim_trailing_slashes(maven_url));
    ALMAROQ_TRY(const std::string body, detail::fetch_body(url, options));
    return parse_neoforge_versions(body);
}

std::optional<std::string> promoted_forge_version(const std::unordered_map<std::string, std::string>& promos,
                                                  std::string_view game_version, std::string_view kind) {
    // The key joins the game version and the kind with '-': game version 1.20.1 with kind latest
    // looks up "1.20.1-latest".
    const auto it = promos.find(fmt::format("{}-{}", game_version, kind));
    if (it == promos.end()) return std::nullopt;
    return it->second;
}

bool forge_version_listed(const ForgeVersionMap& map, std::string_view game_version,
                          std::string_view forge_version) {
    // Entries under a game version are full "game-forge" strings, so 47.2.0 for 1.20.1 is listed
    // only if "1.20.1-47.2.0" is among them. A game version missing from the map never lists
    // anything.
    const auto it = map.find(std::string(game_version));
    if (it == map.end()) return false;
    const std::string wanted = fmt::format("{}-{}", game_version, forge_version);
    return std::find(it->second.begin(), it->second.end(), wanted) != it->second.end();
}

std::vector<std::string> forge_versions_for_minecraft(const std::vector<std::string>& list,
                                                      std::string_view game_version) {
    // The trailing '-' keeps 1.20 from matching the entries of 1.20.1.
    const std::string prefix = fmt::format("{}-", game_version);
    std::vector<std::string> out;
    // Walks the list backwards and strips the prefix, so ["1.20.1-47.1.0", "1.20.1-47.2.0"] gives
    // ["47.2.0", "47.1.0"].
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->starts_with(prefix)) out.push_back(it->substr(prefix.size()));
    }
    return out;
}

std::vector<std::string> neoforge_versions_for_minecraft(const std::vector<std::string>& list,
                                                         std::string_view game_version) {
    const std::optional<std::string> prefix = neoforge_prefix(game_version);
    // A game version with an empty part gives no versions.
    if (!prefix) return {};
    std::vector<std::string> out;
    // Walks backwards as the Forge list does, but keeps each entry whole.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!it->starts_with(*prefix)) continue;
        // 21.1 is the line of 21.1.x and 21.1-beta, never of 21.10.x.
        const std::string_view rest = std::string_view(*it).substr(prefix->size());
        // A prefix ending in '.' is already a boundary. Otherwise the rest must be empty or begin
        // with '.' or '-'.
        if (prefix->ends_with('.') || rest.empty() || rest.front() == '.' || rest.front() == '-')
            out.push_back(*it);
    }
    return out;
}

bool neoforge_version_listed(const std::vector<std::string>& list, std::string_view version) {
    // The match is exact and covers the whole string.
    return std::find(list.begin(), list.end(), version) != list.end();
}

std::optional<std::string> pick_highest_version(const std::vector<std::string>& list) {
    if (list.empty()) return std::nullopt;
    std::size_t best = 0;
    std::vector<std::uint32_t> best_parts = numeric_parts(list.front());
    for (std::size_t i = 1; i < list.size(); ++i) {
        std::vector<std::uint32_t> parts = numeric_parts(list[i]);
        // Lexicographic order of the parts; a proper prefix is the smaller.
        if (!(parts < best_parts)) {
            best = i;
            best_parts = std::move(parts);
        }
    }
    return list[best];
}

}  // namespace shared::loader_generator::forge
