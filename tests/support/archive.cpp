#include "support/archive.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include <archive.h>
#include <archive_entry.h>

#include "platform/text_locale.hpp"

namespace test_support {

namespace {

la_ssize_t append_to_string(archive*, void* out, const void* data, std::size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

unsigned usual_mode(ArchiveEntry::Kind kind) {
    switch (kind) {
        case ArchiveEntry::Kind::dir:
            return 0755;
        case ArchiveEntry::Kind::symlink:
            return 0777;
        case ArchiveEntry::Kind::file:
        case ArchiveEntry::Kind::hardlink:
            break;
    }
    return 0644;
}

// Names are UTF-8. libarchive takes them in wide form on Windows, where it would read
// narrow ones in the ANSI code page.
void set_names(archive_entry* entry, const ArchiveEntry& e) {
#ifdef _WIN32
    const auto wide = [](const std::string& name) { return std::filesystem::u8path(name).wstring(); };
    archive_entry_copy_pathname_w(entry, wide(e.name).c_str());
    if (e.kind == ArchiveEntry::Kind::symlink) archive_entry_copy_symlink_w(entry, wide(e.link).c_str());
    if (e.kind == ArchiveEntry::Kind::hardlink) archive_entry_copy_hardlink_w(entry, wide(e.link).c_str());
#else
    archive_entry_set_pathname(entry, e.name.c_str());
    if (e.kind == ArchiveEntry::Kind::symlink) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.kind == ArchiveEntry::Kind::hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
#endif
}

[[noreturn]] void refused(archive* a, std::string_view what) {
    const char* text = archive_error_string(a);
    throw std::runtime_error(std::string(what) + ": " + (text != nullptr ? text : "unknown error"));
}

}  // namespace

ArchiveEntry dir_entry(std::string name) {
    return ArchiveEntry{.name = std::move(name), .kind = ArchiveEntry::Kind::dir};
}

ArchiveEntry link_entry(std::string name, std::string target) {
    return ArchiveEntry{
        .name = std::move(name), .kind = ArchiveEntry::Kind::symlink, .link = std::move(target)};
}

std::string build_archive(std::string_view type, const std::vector<ArchiveEntry>& entries,
                          ArchiveOptions options) {
    const platform::Utf8ThreadLocale utf8_names;  // the names given are UTF-8
    // Declared before the writer, which may still write into it while it is freed.
    std::string out;
    const std::unique_ptr<archive, decltype(&archive_write_free)> owner(archive_write_new(),
                                                                        &archive_write_free);
    archive* a = owner.get();
    if (type == "tar.gz") {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
        // Names outside ASCII are marked as UTF-8, as archivers on every system write them.
        archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
        if (options.store) archive_write_set_format_option(a, "zip", "compression", "store");
    }
    if (!options.padded) archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        refused(a, "archive open");
    for (const ArchiveEntry& e : entries) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                  &archive_entry_free);
        set_names(entry.get(), e);
        archive_entry_set_perm(entry.get(), e.mode.value_or(usual_mode(e.kind)));
        switch (e.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::Kind::dir:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                break;
            case ArchiveEntry::Kind::hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                break;
        }
        // A warning is no refusal: on Windows a tar's plain header cannot hold a name
        // outside the ANSI code page, which its pax header holds whole.
        if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) refused(a, "archive entry " + e.name);
        if (e.kind == ArchiveEntry::Kind::file && !e.content.empty() &&
            archive_write_data(a, e.content.data(), e.content.size()) < 0) {
            refused(a, "archive data of " + e.name);
        }
    }
    if (archive_write_close(a) != ARCHIVE_OK) refused(a, "archive close");
    return out;
}

}  // namespace test_support
