/*
 * Turns a version document's libraries and arguments into concrete data. Maven-style names become
 * relative jar paths, and every part is checked as a plain name first, so a bad name fails instead
 * of producing a path. Libraries become download entries: the main artifact, plus a natives
 * archive picked by an OS key. Libraries are filtered by rules and deduplicated on name without
 * version. A document with no arguments block gets its game arguments split from one string on
 * Unicode whitespace, along with a built-in JVM list.
 */
#include "shared/version/version_metadata.hpp"

#include <cstdint>
#include <utility>

#include "shared/errors.hpp"
#include "shared/json/json.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace shared::version::version_metadata {

namespace fs = std::filesystem;

namespace {

// Always returns at least one part: "a::b" gives "a", "", "b", and an empty text gives a single
// empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The parts of a Maven name; with other than four parts an empty one is appended,
// so that a three-part name has an empty classifier.
std::vector<std::string_view> name_parts(std::string_view name) {
    std::vector<std::string_view> parts = split(name, ':');
    // Example: "g:a:1" gets an empty fourth part; "g:a" becomes three parts, which
    // library_path_from_name later rejects.
    if (parts.size() != 4) parts.emplace_back();
    return parts;
}

// Every segment of the group becomes a directory of its own, so each must be a
// plain name: an empty segment would make the path absolute or collapse a level.
bool plain_group(std::string_view group) {
    // Example: "com.example" passes, while "com..example" or ".com" yields an empty segment and
    // fails.
    for (std::string_view segment : split(group, '.')) {
        if (!paths::is_plain_name(segment)) return false;
    }
    return true;
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// The White_Space property of Unicode.
bool is_unicode_whitespace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Splits on whitespace runs: "a  b" followed by U+3000 and "c" gives "a", "b", "c". Leading,
// trailing and repeated whitespace make no empty pieces, and empty text gives none.
std::vector<VariableArgument> split_unicode_whitespace(std::string_view text) {
    std::vector<VariableArgument> pieces;
    std::size_t piece_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t here = pos;
        // Bytes that are no UTF-8 read as U+FFFD, which is never whitespace.
        const shared::CodePoint c = shared::read_code_point(text.substr(pos));
        // Advancing by the decoded length rather than one byte keeps a multi-byte character whole
        // inside its piece.
        pos += c.length;
        if (is_unicode_whitespace(c.value)) {
            // This check skips the empty piece that two adjacent whitespace characters would
            // otherwise produce.
            if (here > piece_start)
                pieces.emplace_back(std::string(text.substr(piece_start, here - piece_start)));
            piece_start = pos;
        }
    }
    // The last piece has no whitespace after it, so it is added here.
    if (text.size() > piece_start) pieces.emplace_back(std::string(text.substr(piece_start)));
    return pieces;
}

// Allows only when the OS name is "windows", on any arch; used by the first two built-in JVM
// arguments.
Rule allow_on_windows() {
    return Rule{
        .action = "allow", .os = Os{.name = "windows", .arch = std::nullopt}, .features = std::nullopt};
}

}  // namespace

Result<VersionMetadata> VersionMetadata::deserialize(std::string_view bytes) {
    auto parsed = json::parse<VersionMetadata>(bytes);
    if (!parsed) return fail(Error(std::move(parsed).error()));
    return std::move(*parsed);
}

std::string VersionMetadata::serialize() const {
    return json::to_json(*this);
}

// Example: "org.example:lib:1.2@jar:natives" gives "org/example/lib/1.2/lib-1.2-natives.jar".
// Without the classifier it gives "org/example/lib/1.2/lib-1.2.jar".
Result<std::string> library_path_from_name(std::string_view name) {
    const std::vector<std::string_view> parts = name_parts(name);
    // After padding, fewer than four parts means the name had only one or two parts.
    if (parts.size() < 4) return fail(BadLibraryName{std::string(name)});
    const std::string_view group = parts[0];
    const std::string_view artifact = parts[1];
    std::string_view version = parts[2];
    // Everything from the first "@jar" onward is dropped from the version.
    if (const std::size_t cut = version.find("@jar"); cut != std::string_view::npos)
        version = version.substr(0, cut);
    const std::string_view classifier = parts[3];

    // The classifier may be empty, as with a three-part name, but otherwise it must be a plain
    // name like the other parts.
    if (!plain_group(group) || !paths::is_plain_name(artifact) || !paths::is_plain_name(version) ||
        (!classifier.empty() && !paths::is_plain_name(classifier))) {
        return fail(BadLibraryName{std::string(name)});
    }

    std::string path;
    // The artifact and version each appear twice in the path, hence twice the name's length plus a
    // few separators.
    path.reserve(name.size() * 2 + 8);
    for (const char c : group) path += c == '.' ? '/' : c;
    path += '/';
    path += artifact;
    path += '/';
    path += version;
    path += '/';
    path += artifact;
    path += '-';
    path += version;
    if (!classifier.empty()) {
        path += '-';
        path += classifier;
    }
    path += ".jar";
    return path;
}

Result<std::optional<fs::path>> library_path(const Library& library, const fs::path& libraries_dir) {
    // A downloads block without an artifact means there is no main jar, which gives an empty
    // optional rather than an error. With no downloads block at all, the path comes from the name.
    if (library.downloads && !library.downloads->artifact) return std::optional<fs::path>();
    ALMAROQ_TRY(const std::string relative, library_path_from_name(library.name));
    return std::optional<fs::path>(libraries_dir / paths::utf8_path(relative));
}

std::string library_base_url(const Library& library, std::string_view default_base) {
    if (library.url) return *library.url;
    return std::string(default_base);
}

// Only arm32 and arm64 add a suffix: ("linux", "arm64") gives "linux-arm64", and any other arch
// leaves just the OS name.
std::string natives_os_key(std::string_view os_name, std::string_view arch) {
    std::string key(os_name);
    if (arch == "arm32")
        key += "-arm32";
    else if (arch == "arm64")
        key += "-arm64";
    return key;
}

Result<fs::path> classifier_download_path(std::string_view name, const fs::path& libraries_dir,
                                          std::string_view classifier, std::string_view url) {
    ALMAROQ_TRY(const std::string relative, library_path_from_name(name));
    // The archive sits beside the library's jar: the jar path's parent directory, then the
    // classifier, then the last segment of the URL.
    fs::path dir = (libraries_dir / paths::utf8_path(relative)).parent_path();
    if (dir.empty()) dir = libraries_dir;
    const std::size_t slash = url.rfind('/');
    // Example: ".../natives-linux.jar" gives "natives-linux.jar", and a URL with no '/' is used
    // whole.
    const std::string_view file_name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    // An address ending in "/" names no file; the archive cannot become the
    // classifier directory itself.
    ALMAROQ_TRY_STATUS(paths::check_plain_name(classifier));
    ALMAROQ_TRY_STATUS(paths::check_plain_name(file_name));
    return dir / paths::utf8_path(classifier) / paths::utf8_path(file_name);
}

Result<std::vector<DownloadEntry>> library_download_entries(const Library& library,
                                                            const fs::path& libraries_dir,
                                                            const platform::GamePlatform& target,
                                                            std::string_view default_base) {
    std::vector<DownloadEntry> entries;
    if (library.downloads) {
        if (const auto& artifact = library.downloads->artifact) {
            ALMAROQ_TRY(const std::string relative, library_path_from_name(library.name));
            entries.push_back(DownloadEntry{.url = artifact->url,
                                            .path = libraries_dir / paths::utf8_path(relative),
                                            .sha1 = artifact->sha1});
        }
    } else {
        // Without a downloads block, the URL is built from the base and the relative path, and the
        // library's own sha1 is used.
        ALMAROQ_TRY(const std::string relative, library_path_from_name(library.name));
        const std::string base = library_base_url(library, default_base);
        std::string url(without_trailing_slashes(base));
        url += '/';
        url += relative;
        entries.push_back(DownloadEntry{
            .url = std::move(url), .path = libraries_dir / paths::utf8_path(relative), .sha1 = library.sha1});
    }

    // A natives archive needs a natives map, a downloads block and its classifiers; without all
    // three, only the main entry is returned.
    if (!library.natives || !library.downloads || !library.downloads->classifiers) return entries;
    // Two lookups: the OS key selects a classifier name, and that name selects the download. A
    // miss at either one is not an error.
    const auto classifier = library.natives->find(natives_os_key(target.os_name, target.arch));
    if (classifier == library.natives->end()) return entries;
    const auto& classifiers = *library.downloads->classifiers;
    const auto download = classifiers.find(classifier->second);
    if (download == classifiers.end()) return entries;
    ALMAROQ_TRY(fs::path path, classifier_download_path(library.name, libraries_dir, classifier->second,
                                                        download->second.url));
    // The natives entry always follows the main entry when both exist.
    entries.push_back(
        DownloadEntry{.url = download->second.url, .path = std::move(path), .sha1 = download->second.sha1});
    return entries;
}

std::optional<Library> dedupe_platform_library(SeenLibraries& seen, Library library,
                                               const platform::GamePlatform& target) {
    // A library whose rules deny the target is dropped before it can claim a key in seen.
    if (library.rules && !rules_allow(*library.rules, target)) return std::nullopt;

    std::vector<std::string_view> parts = name_parts(library.name);
    // A one-part name has no version; it is kept, so that the step that derives its
    // path reports it.
    std::string_view version;
    // Example: "g:a:1:natives" gives version "1" and key "g:a:natives", while "g:a:1" gives key
    // "g:a:" because its classifier is empty.
    if (parts.size() > 2) {
        version = parts[2];
        parts.erase(parts.begin() + 2);
    }
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) key += ':';
        key += parts[i];
    }

    // The first library with a given key fixes its version. A later one with a different version
    // is dropped, while one with the same version is returned again.
    const auto [entry, inserted] = seen.try_emplace(std::move(key), version);
    if (!inserted && entry->second != version) return std::nullopt;
    return library;
}

// The list is built on the first call only, and the same vector is returned after that.
const std::vector<VariableArgument>& DEFAULT_JVM_ARGUMENTS() {
    static const std::vector<VariableArgument> arguments = [] {
        std::vector<VariableArgument> list;
        // The first two entries carry the windows-only rule; the entries after them are
        // unconditional.
        list.emplace_back(ComplexArgument{
            .value = ArgumentValue(
                std::in_place_index<ARGUMENT_SINGLE>,
                "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"),
            .rules = {allow_on_windows()},
        });
        list.emplace_back(ComplexArgument{
            .value = ArgumentValue(std::in_place_index<ARGUMENT_LIST>,
                                   std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}),
            .rules = {allow_on_windows()},
        });
        // The ${...} placeholders are kept verbatim in these strings.
        list.emplace_back(std::string("-Djava.library.path=${natives_directory}"));
        list.emplace_back(std::string("-Dminecraft.launcher.brand=${launcher_name}"));
        list.emplace_back(std::string("-Dminecraft.launcher.version=${launcher_version}"));
        list.emplace_back(std::string("-cp"));
        list.emplace_back(std::string("${classpath}"));
        return list;
    }();
    return arguments;
}

EffectiveArguments effective_arguments(const VersionMetadata& metadata) {
    // With an arguments block, both of its lists are used unchanged. Otherwise the
    // minecraft_arguments string is split, giving no game arguments when it is absent, and the
    // built-in JVM list is used.
    if (metadata.arguments)
        return EffectiveArguments{.game = metadata.arguments->game, .jvm = metadata.arguments->jvm};
    return EffectiveArguments{
        .game = metadata.minecraft_arguments ? split_unicode_whitespace(*metadata.minecraft_arguments)
                                             : std::vector<VariableArgument>{},
        .jvm = DEFAULT_JVM_ARGUMENTS(),
    };
}

}  // namespace shared::version::version_metadata
