#include "shared/paths.hpp"

#include <string>
#include <system_error>

namespace shared::paths {

namespace fs = std::filesystem;

namespace {

// Creates `dir` with its parents; an existing directory, or one that another
// thread creates meanwhile, is success.
void create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fatal("Failed to create directory", ec);
}

// `dir`, created as by create_dir.
fs::path created(fs::path dir) {
    create_dir(dir);
    return dir;
}

// A name that is not plain would put the path outside its base; the readers of
// documents refuse such names, so one arriving here is a fault of the caller.
std::string_view expect_plain(std::string_view name) {
    if (!is_plain_name(name)) fatal(fmt::format("Not a plain name: {}", debug_quote(name)));
    return name;
}

// Names are UTF-8 texts; on Windows a path made from a narrow string would go
// through the system code page instead.
fs::path component(std::string_view name) { return utf8_path(expect_plain(name)); }

fs::path file_name(std::string_view name, std::string_view suffix) {
    std::string text(expect_plain(name));
    text += suffix;  // appended to the whole name: "1.20.1" gives "1.20.1.json"
    return utf8_path(text);
}

}  // namespace

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool is_plain_name(std::string_view text) noexcept {
    if (text.empty() || text == "." || text == "..") return false;
    return text.find_first_of("/\\:") == std::string_view::npos;
}

Status check_plain_name(std::string_view text) {
    if (is_plain_name(text)) return {};
    return fail("Not a plain name: {}", debug_quote(text));
}

fs::path instance_dir(fs::path base, std::string_view instance_name) {
    const fs::path name = component(instance_name);
    const fs::path legacy = base / "modpacks";
    const fs::path instances = base / "instances";
    std::error_code ec;
    if (fs::exists(legacy, ec) && !fs::exists(instances, ec)) {
        fs::rename(legacy, instances, ec);
        // Another thread may have moved it a moment earlier; only a move that left no
        // "instances" behind is a failure.
        if (ec && !fs::exists(instances)) fatal("Failed to rename modpacks directory", ec);
    }
    return created(instances / name);
}

fs::path ensure_parent_dir(fs::path file) {
    if (file.has_parent_path()) create_dir(file.parent_path());
    return file;
}

fs::path java_dir(fs::path base) {
    return created(std::move(base) / "java");
}

fs::path logs_dir(fs::path base) {
    return created(std::move(base) / "logs");
}

fs::path libraries_dir(fs::path base) {
    return created(std::move(base) / "libraries");
}

fs::path natives_dir(fs::path base, std::string_view version_id) {
    return created(std::move(base) / "natives" / component(version_id));
}

fs::path versions_dir(fs::path base) {
    return created(std::move(base) / "versions");
}

fs::path versions_extra_dir(fs::path base) {
    return created(std::move(base) / "versions_extra");
}

fs::path version_json_relative_path(std::string_view version_id) {
    return component(version_id) / file_name(version_id, ".json");
}

fs::path version_json_path(fs::path versions, std::string_view version_id) {
    return ensure_parent_dir(std::move(versions) / version_json_relative_path(version_id));
}

fs::path version_jar_path(fs::path base, std::string_view version_id) {
    return ensure_parent_dir(versions_dir(std::move(base)) / component(version_id) /
                             file_name(version_id, ".jar"));
}

fs::path extra_version_json_path(fs::path versions_extra, std::string_view instance_id) {
    return ensure_parent_dir(std::move(versions_extra) / file_name(instance_id, ".json"));
}

fs::path authlib_injector_path(fs::path base) {
    return libraries_dir(std::move(base)) / "authlib-injector.jar";
}

}  // namespace shared::paths
