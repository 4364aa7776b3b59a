#include "shared/paths.hpp"

#include "platform/file_io.hpp"

#include <string>
#include <system_error>

namespace shared::paths {

namespace fs = std::filesystem;

namespace {

// Creates `dir` with its parents; an existing directory, or one that another
// thread creates meanwhile, is success.
Status create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(Error::io(ec).context("Failed to create directory"));
    return {};
}

// `dir`, created as by create_dir.
Result<fs::path> created(fs::path dir) {
    ALMAROQ_TRY_STATUS(create_dir(dir));
    return dir;
}

// Names are UTF-8 texts; on Windows a path made from a narrow string would go
// through the system code page instead.
Result<fs::path> component(std::string_view name) {
    ALMAROQ_TRY_STATUS(check_plain_name(name));
    return utf8_path(name);
}

Result<fs::path> file_name(std::string_view name, std::string_view suffix) {
    ALMAROQ_TRY_STATUS(check_plain_name(name));
    std::string text(name);
    text += suffix;  // appended to the whole name: "1.20.1" gives "1.20.1.json"
    return utf8_path(text);
}

// The longest component that the usual file systems hold.
constexpr std::size_t max_name_bytes = 255;

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A name Windows gives to a device, whatever follows its first dot and whatever
// spaces stand before that dot: "NUL", "com1.txt", "Aux .log".
bool is_reserved_device_name(std::string_view text) noexcept {
    std::string_view stem = text.substr(0, std::min(text.find('.'), text.size()));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (equals_ignoring_case(stem, device)) return true;
    }
    if (stem.size() < 4) return false;
    const std::string_view base = stem.substr(0, 3);
    if (!equals_ignoring_case(base, "com") && !equals_ignoring_case(base, "lpt")) return false;
    const std::string_view number = stem.substr(3);
    // The digits 1 to 9, and the superscripts 1 to 3 (UTF-8) that Windows counts there.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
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
    if (text.empty() || text == "." || text == ".." || text.size() > max_name_bytes) return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return false;  // NUL ends the name for the system
    }
    if (text.find_first_of("/\\:<>\"|?*") != std::string_view::npos) return false;
    // Windows drops a trailing dot or space: "x." would be the folder "x".
    if (text.back() == '.' || text.back() == ' ') return false;
    return !is_reserved_device_name(text);
}

Status check_plain_name(std::string_view text) {
    if (is_plain_name(text)) return {};
    return fail("Not a plain name: {}", debug_quote(text));
}

namespace checked {

Result<fs::path> ensure_parent_dir(fs::path file) {
    if (file.has_parent_path()) ALMAROQ_TRY_STATUS(create_dir(file.parent_path()));
    return file;
}

Result<fs::path> instance_dir(fs::path base, std::string_view instance_name) {
    ALMAROQ_TRY(const fs::path name, component(instance_name));
    const fs::path legacy = base / "modpacks";
    const fs::path instances = base / "instances";
    std::error_code ec;
    if (fs::exists(legacy, ec) && !fs::exists(instances, ec)) {
        // A rename that never replaces: the standard one replaces an existing entry on
        // Windows, so a link named "instances" that leads nowhere would be overwritten.
        ec = platform::move_path(legacy, instances);
        // Another thread may have moved it a moment earlier; only a move that left no
        // "instances" behind is a failure.
        if (ec && !fs::exists(instances)) return fail(Error::io(ec).context("Failed to rename modpacks directory"));
    }
    return created(instances / name);
}

Result<fs::path> java_dir(fs::path base) { return created(std::move(base) / "java"); }
Result<fs::path> logs_dir(fs::path base) { return created(std::move(base) / "logs"); }
Result<fs::path> libraries_dir(fs::path base) { return created(std::move(base) / "libraries"); }
Result<fs::path> versions_dir(fs::path base) { return created(std::move(base) / "versions"); }
Result<fs::path> versions_extra_dir(fs::path base) { return created(std::move(base) / "versions_extra"); }

Result<fs::path> natives_dir(fs::path base, std::string_view version_id) {
    ALMAROQ_TRY(const fs::path id, component(version_id));
    return created(std::move(base) / "natives" / id);
}

Result<fs::path> version_jar_path(fs::path base, std::string_view version_id) {
    ALMAROQ_TRY(const fs::path id, component(version_id));
    ALMAROQ_TRY(const fs::path jar, file_name(version_id, ".jar"));
    ALMAROQ_TRY(const fs::path versions, versions_dir(std::move(base)));
    return ensure_parent_dir(versions / id / jar);
}

Result<fs::path> authlib_injector_path(fs::path base) {
    ALMAROQ_TRY(const fs::path libraries, libraries_dir(std::move(base)));
    return libraries / "authlib-injector.jar";
}

Result<fs::path> version_json_relative_path(std::string_view version_id) {
    ALMAROQ_TRY(const fs::path id, component(version_id));
    ALMAROQ_TRY(const fs::path file, file_name(version_id, ".json"));
    return id / file;
}

Result<fs::path> version_json_path(fs::path versions, std::string_view version_id) {
    ALMAROQ_TRY(const fs::path relative, version_json_relative_path(version_id));
    return ensure_parent_dir(std::move(versions) / relative);
}

Result<fs::path> extra_version_json_path(fs::path versions_extra, std::string_view instance_id) {
    ALMAROQ_TRY(const fs::path file, file_name(instance_id, ".json"));
    return ensure_parent_dir(std::move(versions_extra) / file);
}

}  // namespace checked

}  // namespace shared::paths
