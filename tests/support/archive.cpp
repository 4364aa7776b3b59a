/*
 * Builds archive bytes in memory for tests, in two ways. build_archive drives libarchive: the
 * writer hands its output to append_to_string, which appends it to a std::string. Each
 * ArchiveEntry becomes an archive_entry with its names, mode and file type set, and a file's
 * content follows its header. build_unmarked_archive writes the bytes by hand instead, either a
 * stored ZIP through unmarked_zip or a GNU tar through gnu_tar that gzipped then compresses, so
 * that names go out as raw bytes with no character-set mark. Both paths use usual_mode for absent
 * modes, and the hand-written ones call is_folder, which throws for links.
 */
#include "support/archive.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "platform/text_locale.hpp"

namespace test_support {

namespace {

// Write callback for libarchive: `out` is the std::string given as client data to
// archive_write_open, and returning the full size reports every byte as taken.
la_ssize_t append_to_string(archive*, void* out, const void* data, std::size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// Hard links and files share 0644 by falling out of the switch to the final return.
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
    // u8path reads the std::string as UTF-8, so wstring() yields the wide form directly and no
    // code page is involved.
    const auto wide = [](const std::string& name) { return std::filesystem::u8path(name).wstring(); };
    archive_entry_copy_pathname_w(entry, wide(e.name).c_str());
    // The link target is set only for the two link kinds; `link` is ignored for files and folders.
    if (e.kind == ArchiveEntry::Kind::symlink) archive_entry_copy_symlink_w(entry, wide(e.link).c_str());
    if (e.kind == ArchiveEntry::Kind::hardlink) archive_entry_copy_hardlink_w(entry, wide(e.link).c_str());
#else
    archive_entry_set_pathname(entry, e.name.c_str());
    if (e.kind == ArchiveEntry::Kind::symlink) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.kind == ArchiveEntry::Kind::hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
#endif
}

// Little-endian fields of a ZIP header.
void put16(std::string& out, unsigned value) {
    // Low byte first: 0x1234 goes out as 0x34 then 0x12.
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    // Low half first, so the whole 32-bit value stays little-endian.
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Both hand-written formats describe only regular files and folders, so this is also the check
// that throws std::invalid_argument for a symlink or hard link before its header is written.
bool is_folder(const ArchiveEntry& e) {
    if (e.kind != ArchiveEntry::Kind::file && e.kind != ArchiveEntry::Kind::dir) {
        throw std::invalid_argument("an unmarked archive holds files and folders only: " + e.name);
    }
    return e.kind == ArchiveEntry::Kind::dir;
}

std::string unmarked_zip(const std::vector<ArchiveEntry>& entries) {
    constexpr unsigned dos_time = 12 << 11;                        // 12:00:00
    // Worked out: 44 << 9 | 1 << 5 | 1 = 22528 + 32 + 1 = 22561, with years since 1980 in the top
    // seven bits, then month, then day.
    constexpr unsigned dos_date = (2024 - 1980) << 9 | 1 << 5 | 1;  // 2024-01-01
    std::string out;
    std::string directory;
    for (const ArchiveEntry& e : entries) {
        const bool folder = is_folder(e);
        // Stored data needs the CRC-32 of the bytes as written; for a folder with empty content it
        // is 0.
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
        const auto size = static_cast<std::uint32_t>(e.content.size());
        // Position of this entry's local header, which its central-directory record must point
        // back to.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // What the local header and the central directory's record share, from the
        // version needed to extract on: no flags (so no UTF-8 mark), stored.
        std::string common;
        put16(common, 10);
        put16(common, 0);
        put16(common, 0);
        put16(common, dos_time);
        put16(common, dos_date);
        put32(common, crc);
        // Compressed and uncompressed sizes are equal because the data is stored as is.
        put32(common, size);
        put32(common, size);
        put16(common, static_cast<unsigned>(e.name.size()));
        put16(common, 0);  // no extra fields

        // The local record: signature, the shared fields, the name, then the raw content.
        put32(out, 0x04034b50);
        out += common;
        out += e.name;
        out += e.content;

        // Central-directory records collect in a separate string and are appended after all local
        // records, once every offset is known.
        put32(directory, 0x02014b50);
        put16(directory, 3 << 8 | 30);  // made on Unix, by version 3.0
        directory += common;
        put16(directory, 0);  // no comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix file type joins the permissions: a folder with the usual mode gives 0040000 |
        // 0755 = 040755, and a file gives 0100644.
        const std::uint32_t mode = (folder ? 0040000u : 0100000u) | e.mode.value_or(usual_mode(e.kind));
        put32(directory, mode << 16 | (folder ? 0x10u : 0u));  // with the MS-DOS folder bit
        put32(directory, offset);
        directory += e.name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // The end record: both disk numbers 0, the entry count on this disk and in total (the same, as
    // there is one disk), the directory's size and offset, and an empty archive comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// A tar header field of `width` bytes: octal digits and a NUL.
void put_octal(std::string& header, std::size_t at, std::size_t width, unsigned long long value) {
    char digits[32];
    // Zero-padded to width - 1 digits: width 8 and mode 0644 give "0000644", and the byte after
    // them stays NUL from the zero-filled header.
    std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), value);
    header.replace(at, width - 1, digits, width - 1);
}

std::string gnu_tar(const std::vector<ArchiveEntry>& entries) {
    std::string out;
    for (const ArchiveEntry& e : entries) {
        const bool folder = is_folder(e);
        // A name of exactly 100 bytes fills the field with no NUL, which the tar header layout
        // allows.
        if (e.name.size() > 100) throw std::invalid_argument("a GNU tar name of over 100 bytes: " + e.name);
        std::string header(512, '\0');
        header.replace(0, e.name.size(), e.name);
        // Fields follow the ustar layout: mode at 100, uid 108, gid 116, size 124, mtime 136, type
        // flag 156, magic 257, user name 265, group name 297.
        put_octal(header, 100, 8, e.mode.value_or(usual_mode(e.kind)));
        put_octal(header, 108, 8, 1000);
        put_octal(header, 116, 8, 1000);
        put_octal(header, 124, 12, e.content.size());
        put_octal(header, 136, 12, 1704110400);  // 2024-01-01 12:00 UTC
        header[156] = folder ? '5' : '0';
        header.replace(257, 8, "ustar  \0", 8);  // GNU's magic, not POSIX's "ustar\0" "00"
        header.replace(265, 4, "user");
        header.replace(297, 5, "group");
        header.replace(148, 8, 8, ' ');  // the checksum counts its own field as spaces
        unsigned sum = 0;
        // The sum covers all 512 bytes as unsigned values, including the eight spaces just placed.
        for (const char c : header) sum += static_cast<unsigned char>(c);
        // Width 7 writes six octal digits into bytes 148 to 153; byte 155 keeps its space.
        put_octal(header, 148, 7, sum);
        header[154] = '\0';  // six digits, a NUL and a space, as tar writes it
        out += header;
        out += e.content;
        // Data is padded to a 512-byte boundary: 700 bytes leave 700 % 512 = 188, so 324 zeros
        // follow, while 0 or 512 bytes get none.
        out.append((512 - e.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    out.append(1024, '\0');
    return out;
}

std::string gzipped(const std::string& bytes) {
    z_stream stream{};
    // Window bits of 15 + 16 make zlib write a gzip wrapper rather than a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: no compressor");
    }
    // deflateBound sizes the output for the whole input, so a single deflate call with Z_FINISH
    // can end the stream; any other result throws below.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is how much was written, so the buffer is trimmed; deflateEnd runs before the
    // check, which releases the stream on both paths.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: the bytes did not fit");
    return out;
}

// Throws with libarchive's last error text for `a`, or a fixed text when it has none.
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
    // Any type other than "tar.gz" gives a ZIP; pax_restricted writes a plain header and adds a
    // pax header only for what that header cannot hold.
    if (type == "tar.gz") {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
        // Names outside ASCII are marked as UTF-8, as archivers on every system write them.
        archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
        if (options.store) archive_write_set_format_option(a, "zip", "compression", "store");
    }
    // With a last block of one byte libarchive does not pad to its block size, so the output ends
    // with the data.
    if (!options.padded) archive_write_set_bytes_in_last_block(a, 1);
    // No open or close callback is given; only writes reach `out`.
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        refused(a, "archive open");
    for (const ArchiveEntry& e : entries) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                  &archive_entry_free);
        set_names(entry.get(), e);
        // Only the permission bits are set here; the switch below sets the file type.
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
            // A hard link is a regular-file header whose hardlink name set_names has already set;
            // no size is set and no data is written.
            case ArchiveEntry::Kind::hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                break;
        }
        // A warning is no refusal: on Windows a tar's plain header cannot hold a name
        // outside the ANSI code page, which its pax header holds whole.
        if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) refused(a, "archive entry " + e.name);
        // Only files carry data; an empty file writes none, since its header already gives size 0.
        if (e.kind == ArchiveEntry::Kind::file && !e.content.empty() &&
            archive_write_data(a, e.content.data(), e.content.size()) < 0) {
            refused(a, "archive data of " + e.name);
        }
    }
    // Closing flushes whatever the writer still holds, including the gzip trailer, so `out` is
    // complete only after this call.
    if (archive_write_close(a) != ARCHIVE_OK) refused(a, "archive close");
    return out;
}

std::string build_unmarked_archive(std::string_view type, const std::vector<ArchiveEntry>& entries) {
    // Dispatches on the same type string as build_archive: "tar.gz" or else a ZIP.
    return type == "tar.gz" ? gzipped(gnu_tar(entries)) : unmarked_zip(entries);
}

}  // namespace test_support
