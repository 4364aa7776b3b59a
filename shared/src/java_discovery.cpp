/*
 * Looks for an installed Java runtime that matches a wanted version. find_java gathers candidates
 * in a fixed order: the registry keys of registry_roots in table order, then the runtimes below
 * options.jvm_root, then the java reached by its bare name, then java_dir/<wanted>. It returns the
 * first candidate whose version matches, so this order is the preference. Registry candidates take
 * their version from the registry listing, while the others are probed through read_java_version,
 * and every probe runs before any matching starts. find_java_task tries a recorded path first and
 * searches only when that path does not suit.
 */
#include <system_error>

#include "shared/java.hpp"
#include "shared/paths.hpp"

namespace shared::java {

const std::vector<RegistryRoot>& registry_roots() {
    // Each entry is a key path, a suffix and the name of the value holding the runtime home,
    // passed unchanged to the registry lookup. The table is built once, on first use, and its
    // order is the order find_java tries the keys in.
    static const std::vector<RegistryRoot> roots = {
        {"SOFTWARE\\Eclipse Adoptium\\JDK", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\Eclipse Adoptium\\JRE", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\AdoptOpenJDK\\JDK", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\AdoptOpenJDK\\JRE", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\Eclipse Foundation\\JDK", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\Eclipse Foundation\\JRE", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\JavaSoft\\JDK", "", "JavaHome"},
        {"SOFTWARE\\JavaSoft\\JRE", "", "JavaHome"},
        {"SOFTWARE\\Microsoft\\JDK", "\\hotspot\\MSI", "Path"},
        {"SOFTWARE\\Azul Systems\\Zulu", "", "InstallationPath"},
        {"SOFTWARE\\BellSoft\\Liberica", "", "InstallationPath"},
    };
    return roots;
}

namespace {

std::filesystem::path executable_in(const std::filesystem::path& runtime_home) {
    return runtime_home / "bin" / std::string(platform::java_executable_name);
}

bool exists_as_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of throwing.
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<JavaInstallation> find_java_in_registry(std::string_view key_path, std::string_view suffix,
                                                    std::string_view home_value, const RegistryReader& reader) {
    const RegistryRoot root{key_path, suffix, home_value};
    // When `reader` is set, it is asked instead of the platform lookup, with the three texts
    // bundled as one RegistryRoot.
    std::vector<platform::RegistryJava> listed =
        reader ? reader(root) : platform::registry_java_installations(key_path, suffix, home_value);
    std::vector<JavaInstallation> found;
    for (auto& entry : listed) {
        auto executable = executable_in(entry.home);
        // A key left behind by an uninstalled Java names an executable that is gone.
        if (!exists_as_file(executable)) continue;
        // The version comes from the registry entry as it stands; the executable is only checked
        // to exist, never run.
        found.push_back(JavaInstallation{std::move(entry.version), std::move(executable)});
    }
    return found;
}

std::optional<JavaInstallation> find_java(std::string_view wanted, const std::filesystem::path& java_dir,
                                          const DiscoveryOptions& options) {
    std::vector<JavaInstallation> candidates;
    for (const auto& root : registry_roots()) {
        auto listed = find_java_in_registry(root.key_path, root.suffix, root.home_value, options.registry);
        for (auto& java : listed) candidates.push_back(std::move(java));
    }
    if (!options.jvm_root.empty()) {
        for (const auto& executable : platform::jvm_folder_javas(options.jvm_root)) {
            if (auto java = read_java_version(executable, options.probe)) candidates.push_back(std::move(*java));
        }
    }
    // The executable is given by its bare name, with no folder.
    if (auto java = read_java_version(std::string(platform::java_executable_name), options.probe)) {
        candidates.push_back(std::move(*java));
    }
    // The wanted text names the folder: only plain digits may do that.
    if (is_major_version_text(wanted)) {
        // For wanted "17" this probes java_dir/17/bin/<executable name>, the folder that
        // download_java fills.
        if (auto java =
                read_java_version(executable_in(java_dir / paths::utf8_path(wanted)), options.probe)) {
            candidates.push_back(std::move(*java));
        }
    }

    for (auto& candidate : candidates) {
        // The first match in gathering order wins, even when a later candidate also matches.
        if (java_version_matches(candidate.version, wanted)) return std::move(candidate);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_java_task(std::string_view wanted, const std::filesystem::path& java_dir,
                                                    const std::optional<std::filesystem::path>& recorded,
                                                    const DiscoveryOptions& options) {
    // A recorded path that still suits is returned without any search.
    if (recorded && is_suitable_java(*recorded, wanted, options.probe)) return *recorded;
    auto found = find_java(wanted, java_dir, options);
    if (!found) return std::nullopt;
    return std::move(found->path);
}

}  // namespace shared::java
