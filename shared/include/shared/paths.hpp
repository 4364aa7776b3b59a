#pragma once
// How every fixed path below a base directory is formed.
//
// Each helper takes its base by value, joins fixed names onto it and creates the
// directory it names (with every missing parent) at the moment it is asked for;
// nothing is cached. Creating a directory that exists already, or that another
// thread creates meanwhile, is success.
//
// Names handed to the helpers (version ids, instance names) become single path
// components and must be plain names (see is_plain_name). Texts from documents are
// checked with check_plain_name where they are read.
//
// Those helpers live in `checked`, where their failures are described.

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace shared::paths {

// A path from UTF-8 text, on every platform (on Windows the text is not read in
// the ANSI code page). Creates nothing.
std::filesystem::path utf8_path(std::string_view text);

// The UTF-8 text of a path, on every platform (the inverse of utf8_path).
std::string utf8_text(const std::filesystem::path& path);

// True when `text` can serve as one path component on every platform (a data
// folder moves between machines): not empty, not "." or "..", at most 255 bytes,
// holding no "/", "\", ":", no control character (NUL included), none of
// `< > " | ? *`, not ending with a dot or a space, and no device name that Windows
// reserves (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, also with
// an extension: "nul.txt").
bool is_plain_name(std::string_view text) noexcept;

// Succeeds for a plain name; otherwise fails with an error that names the text.
Status check_plain_name(std::string_view text);

// Every helper below fails with "Failed to create directory" (the system's error as
// its cause) when a directory cannot be made, and with the naming error for a name
// that is not plain; the caller passes the failure on as its own, since a folder
// that cannot be made ends an action, never the program.
namespace checked {

// <base>/instances/<name>. A legacy "modpacks" directory is first renamed to
// "instances" when "instances" does not exist yet; fails with "Failed to rename
// modpacks directory" when that rename fails.
Result<std::filesystem::path> instance_dir(std::filesystem::path base, std::string_view instance_name);

// Creates the parent directory of `file` and gives `file` back unchanged.
Result<std::filesystem::path> ensure_parent_dir(std::filesystem::path file);

Result<std::filesystem::path> java_dir(std::filesystem::path base);       // <base>/java
Result<std::filesystem::path> logs_dir(std::filesystem::path base);       // <base>/logs
Result<std::filesystem::path> libraries_dir(std::filesystem::path base);  // <base>/libraries
Result<std::filesystem::path> versions_dir(std::filesystem::path base);   // <base>/versions
Result<std::filesystem::path> versions_extra_dir(std::filesystem::path base);  // <base>/versions_extra

// <base>/natives/<id>
Result<std::filesystem::path> natives_dir(std::filesystem::path base, std::string_view version_id);

// The relative path <id>/<id>.json; creates nothing.
Result<std::filesystem::path> version_json_relative_path(std::string_view version_id);

// <versions>/<id>/<id>.json, where `versions` is the result of versions_dir.
// Creates <versions>/<id>.
Result<std::filesystem::path> version_json_path(std::filesystem::path versions, std::string_view version_id);

// <base>/versions/<id>/<id>.jar; takes the base, not the versions directory.
// Creates <base>/versions/<id>.
Result<std::filesystem::path> version_jar_path(std::filesystem::path base, std::string_view version_id);

// <versions_extra>/<id>.json, one flat file per instance, where `versions_extra`
// is the result of versions_extra_dir. Creates `versions_extra`.
Result<std::filesystem::path> extra_version_json_path(std::filesystem::path versions_extra,
                                                      std::string_view instance_id);

// <base>/libraries/authlib-injector.jar. Creates <base>/libraries.
Result<std::filesystem::path> authlib_injector_path(std::filesystem::path base);

}  // namespace checked

}  // namespace shared::paths
