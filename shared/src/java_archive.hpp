#pragma once
// Unpacking of downloaded Java runtime archives.

#include <filesystem>
#include <stop_token>
#include <string_view>

#include "shared/error.hpp"

namespace shared::java::detail {

// Unpacks the archive file into `target`, an existing empty folder: gzip-compressed
// tar for the archive type "tar.gz", ZIP for any other. Unix modes are kept (without
// set-id bits, within the umask), so executables stay executable.
//
// Nothing is ever written outside `target`: an entry with an absolute name, a drive
// or a ".." component, an entry below a symbolic link of the archive, a symbolic
// link whose target leads outside `target`, a hard link to an unsafe name, and any
// entry other than a file, a folder or a link fail the whole unpacking. So do a
// damaged or cut-off archive and `stop`. What was unpacked before a failure stays in
// `target`; the caller removes it.
Status unpack_archive(const std::filesystem::path& archive, std::string_view archive_type,
                      const std::filesystem::path& target, std::stop_token stop = {});

}  // namespace shared::java::detail
