#include "java_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/links.hpp"
#include "shared/archive_reader.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"

namespace shared::java::detail {

namespace {

using archive_reader::ReadArchive;
using paths::utf8_path;
using Components = std::vector<std::string>;

struct DiskWriter {
    archive* a = archive_write_disk_new();
    DiskWriter() = default;
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;
    ~DiskWriter() {
        if (a != nullptr) archive_write_free(a);
    }
};

// libarchive takes native path names: wide ones on Windows (so that names outside
// the ANSI code page survive), bytes elsewhere.
void set_pathname(archive_entry* entry, const std::filesystem::path& path) {
#ifdef _WIN32
    archive_entry_copy_pathname_w(entry, path.c_str());
#else
    archive_entry_set_pathname(entry, path.c_str());
#endif
}

void set_hardlink(archive_entry* entry, const std::filesystem::path& path) {
#ifdef _WIN32
    archive_entry_copy_hardlink_w(entry, path.c_str());
#else
    archive_entry_set_hardlink(entry, path.c_str());
#endif
}

Error archive_failure(archive* a, std::string_view fallback) {
    return Error(archive_reader::error_text(a, fallback));
}

Error unsafe_entry(std::string_view name, std::string_view why) {
    return Error::format("Archive entry {} {}", debug_quote(name), why);
}

// Splits on "/" and "\" (either may separate folders in a ZIP written on Windows)
// and drops empty and "." components. Nothing when `text` is absolute, names a drive
// or holds a ".." component.
std::optional<Components> split_relative(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '\\') return std::nullopt;
    Components parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (part.find(':') != std::string_view::npos) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string join(const Components& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i != 0) out.push_back('/');
        out += parts[i];
    }
    return out;
}

// Where the relative `target` of the link at `link` (its components) leads, read
// as text: out of the unpacking folder (or onto a drive), onto one of `links` on its
// way, or to a place inside.
enum class LinkTarget { outside, through_link, inside };

LinkTarget follow_link_target(const Components& link, std::string_view target, const std::set<std::string>& links) {
    if (target.empty() || target.front() == '/' || target.front() == '\\') return LinkTarget::outside;
    Components resolved(link.begin(), link.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find_first_of("/\\", start), target.size());
        const std::string_view part = target.substr(start, end - start);
        if (part.find(':') != std::string_view::npos) return LinkTarget::outside;
        if (part == "..") {
            if (resolved.empty()) return LinkTarget::outside;
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.emplace_back(part);
            // Past another link the text no longer tells where the way leads ("self"
            // -> "." makes "self/../.." climb out), and on Windows the links cannot be
            // judged on disk afterwards.
            if (links.contains(join(resolved, resolved.size()))) return LinkTarget::through_link;
        }
        start = end + 1;
    }
    return LinkTarget::inside;
}

// A link's target that leaves the folder or steps on another of the archive's links.
std::optional<Error> unsafe_link(const Components& link, std::string_view target, const std::set<std::string>& links) {
    switch (follow_link_target(link, target, links)) {
    case LinkTarget::outside:
        return unsafe_entry(join(link, link.size()), "is a link that leads outside the target folder");
    case LinkTarget::through_link:
        return unsafe_entry(join(link, link.size()), "is a link that leads through another link");
    case LinkTarget::inside:
        break;
    }
    return std::nullopt;
}

// True when `path`, or a folder above it, is a link the archive made.
bool passes_through_link(const Components& path, const std::set<std::string>& links) {
    for (std::size_t n = 1; n <= path.size(); ++n) {
        if (links.contains(join(path, n))) return true;
    }
    return false;
}

// Every link that the archive left must lead to a place inside `target` once the
// links along its way are followed, too.
Status check_links(const std::filesystem::path& target) {
    std::error_code ec;
    const auto root = std::filesystem::canonical(target, ec);
    if (ec) return fail(Error::io(ec));
    std::filesystem::recursive_directory_iterator it(root, ec);
    if (ec) return fail(Error::io(ec));
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(Error::io(ec));
        if (!platform::is_link(it->path())) continue;
        // Judged by where it leads, never entered (the Windows C++ library cannot tell a
        // linked folder from a folder).
        it.disable_recursion_pending();
        const auto resolved = std::filesystem::weakly_canonical(it->path(), ec);
        const auto relative = ec ? std::filesystem::path() : resolved.lexically_relative(root);
        if (ec || relative.empty() || *relative.begin() == "..") {
            const auto name = paths::utf8_text(it->path().lexically_relative(root).generic_u8string());
            return fail(unsafe_entry(name, "is a link that leads outside the target folder"));
        }
    }
    return {};
}

}  // namespace

Status unpack_archive(const std::filesystem::path& archive_file, std::string_view archive_type,
                      const std::filesystem::path& target, std::stop_token stop) {
    ReadArchive reader;
    DiskWriter writer;
    if (reader.a == nullptr || writer.a == nullptr) return fail("Cannot set up the archive reader");

    if (archive_type == "tar.gz") {
        archive_read_support_filter_gzip(reader.a);
        archive_read_support_format_tar(reader.a);
    } else {
        archive_read_support_format_zip(reader.a);
    }
    // Modes are kept (less the umask, without set-id bits): bin/java stays executable.
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.a);

    if (archive_reader::open_file(reader.a, archive_file) != ARCHIVE_OK) {
        return fail(archive_failure(reader.a, "Cannot open the archive"));
    }

    const std::filesystem::path base = std::filesystem::absolute(target).lexically_normal();
    std::set<std::string> links;
    std::vector<std::pair<Components, std::string>> link_targets;
    for (;;) {
        if (stop.stop_requested()) return fail(cancelled_error());
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(archive_failure(reader.a, "Cannot read the archive"));

        const std::string name = archive_reader::pathname(entry).value_or("");
        const auto parts = split_relative(name);
        if (!parts) return fail(unsafe_entry(name, "has a name that leads outside the target folder"));
        const auto type = archive_entry_filetype(entry);
        const std::optional<std::string> hardlink = archive_reader::hardlink(entry);
        if (parts->empty()) {
            if (type == AE_IFDIR && !hardlink) continue;  // the target folder itself
            return fail(unsafe_entry(name, "has no name"));
        }
        if (passes_through_link(*parts, links)) return fail(unsafe_entry(name, "lies below a link"));

        if (hardlink) {
            const auto link_parts = split_relative(*hardlink);
            if (!link_parts || link_parts->empty() || passes_through_link(*link_parts, links)) {
                return fail(unsafe_entry(name, "is a hard link to a name outside the target folder"));
            }
            set_hardlink(entry, base / utf8_path(join(*link_parts, link_parts->size())));
        } else if (type == AE_IFLNK) {
            const std::optional<std::string> link_target = archive_reader::symlink(entry);
            if (!link_target) return fail(unsafe_entry(name, "is a link that leads outside the target folder"));
            if (auto unsafe = unsafe_link(*parts, *link_target, links)) return fail(std::move(*unsafe));
            links.insert(join(*parts, parts->size()));
            link_targets.emplace_back(*parts, *link_target);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(unsafe_entry(name, "is neither a file, a folder nor a link"));
        }
        set_pathname(entry, base / utf8_path(join(*parts, parts->size())));

        if (archive_write_header(writer.a, entry) < ARCHIVE_WARN) {
            return fail(archive_failure(writer.a, "Cannot unpack an archive entry"));
        }
        for (;;) {
            if (stop.stop_requested()) return fail(cancelled_error());
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int got = archive_read_data_block(reader.a, &block, &size, &offset);
            if (got == ARCHIVE_EOF) break;
            // A warning here is damaged data (libarchive reports a ZIP entry's CRC
            // mismatch so): a runtime with one wrong byte must not be installed.
            if (got != ARCHIVE_OK) return fail(archive_failure(reader.a, "Cannot read the archive"));
            if (archive_write_data_block(writer.a, block, size, offset) < ARCHIVE_WARN) {
                return fail(archive_failure(writer.a, "Cannot write an archive entry"));
            }
        }
        if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN) {
            return fail(archive_failure(writer.a, "Cannot finish an archive entry"));
        }
    }
    if (archive_write_close(writer.a) != ARCHIVE_OK) {
        return fail(archive_failure(writer.a, "Cannot finish unpacking the archive"));
    }
    // A link may step on a link that a later entry made.
    for (const auto& [link, link_target] : link_targets) {
        if (auto unsafe = unsafe_link(link, link_target, links)) return fail(std::move(*unsafe));
    }
    if (!links.empty()) ALMAROQ_TRY_STATUS(check_links(base));
    return {};
}

}  // namespace shared::java::detail
