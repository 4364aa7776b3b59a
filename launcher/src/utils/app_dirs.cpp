/*
 * Works out the launcher's directories from the user's data and temporary folders and from the
 * optional settings, and creates each one with its parents when nothing of that name exists. The
 * helpers turn a directory that cannot be created into an error prefixed with a message for the
 * caller to show. A directory given in a setting is used exactly as given. The temporary directory
 * passes on the bare system error.
 */
#include "utils/app_dirs.hpp"

#include <string_view>
#include <system_error>

#include "platform/platform.hpp"
#include "shared/error.hpp"

namespace launcher::utils {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductName = "Almaroq Launcher";

// Anything whose attributes can be read counts as existing, a file of that name
// too; only a failed test leads to creating the tree.
bool attributes_readable(const fs::path& path) {
    std::error_code ec;
    // With an error code, fs::exists answers false when the status cannot be read, so such a path
    // goes on to creation, whose error is the one reported.
    return fs::exists(path, ec);
}

shared::Status create_if_missing(const fs::path& dir, std::string_view failure) {
    // An empty setting names the current directory, which exists.
    if (dir.empty() || attributes_readable(dir)) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The message reads "<failure>: <system message>".
    if (ec) return shared::fail("{}: {}", failure, shared::Error::io(ec).message());
    return {};
}

// The user's data folder joined with the application's directory name.
shared::Result<fs::path> default_data_dir() {
    auto user = platform::user_data_dir();
    if (!user) return shared::fail("Failed to get data directory");
    return *user / app_dir_name();
}

shared::Result<fs::path> created(shared::Result<fs::path> dir, std::string_view failure) {
    // A failed lookup is passed on unchanged, keeping its own message.
    if (!dir) return dir;
    ALMAROQ_TRY_STATUS(create_if_missing(*dir, failure));
    return dir;
}

}  // namespace

std::string app_dir_name() {
    std::string name(kProductName);
    for (char& c : name) {
        // Only ASCII capitals are lowered: "Almaroq Launcher" becomes "almaroq_launcher".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ' ') c = '_';
    }
    return name;
}

namespace checked {

shared::Result<fs::path> app_data_dir() { return created(default_data_dir(), "Failed to create data directory"); }

shared::Result<fs::path> launcher_data_dir(const std::optional<fs::path>& data_dir) {
    return created(data_dir ? shared::Result<fs::path>(*data_dir) : default_data_dir(),
                   "Failed to create launcher directory");
}

shared::Result<fs::path> launcher_assets_dir(const std::optional<fs::path>& assets_dir,
                                             const std::optional<fs::path>& data_dir) {
    // A given assets directory ignores `data_dir`, and the data directory is then neither worked
    // out nor created.
    if (assets_dir) return created(*assets_dir, "Failed to create assets directory");
    ALMAROQ_TRY(const fs::path data, launcher_data_dir(data_dir));
    return created(data / "assets", "Failed to create assets directory");
}

shared::Result<fs::path> launcher_temp_dir() {
    std::error_code ec;
    fs::path temp = platform::user_temp_dir(ec);
    // Unlike the other helpers, this one adds no message of its own to the system's error.
    if (ec) return shared::fail(shared::Error::io(ec));
    fs::path dir = temp / app_dir_name();
    if (!attributes_readable(dir)) {
        fs::create_directories(dir, ec);
        if (ec) return shared::fail(shared::Error::io(ec));
    }
    return dir;
}

}  // namespace checked

}  // namespace launcher::utils
