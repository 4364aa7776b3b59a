#include "shared/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <exception>
#include <string_view>

#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace shared::archive_reader {

ReadArchive::ReadArchive() : a(archive_read_new()) {}

ReadArchive::~ReadArchive() {
    if (a != nullptr) archive_read_free(a);
}

int open_file(::archive* a, const std::filesystem::path& path) {
#ifdef _WIN32
    return archive_read_open_filename_w(a, path.c_str(), 1 << 16);
#else
    return archive_read_open_filename(a, path.c_str(), 1 << 16);
#endif
}

namespace {

#ifdef _WIN32
// libarchive holds a name that the archive marks as UTF-8 (a ZIP's flag or Unicode path
// field, a pax header) in wide form, and any other name as the bytes the archive stores,
// whose wide form it reads one byte to a character (in the "C" locale, which the process
// keeps). Stored bytes that are UTF-8 are read so, as on Linux: an archive made there
// marks nothing. Other bytes keep the wide reading. The narrow form is taken only where
// it is the wide form byte for character, as the stored bytes are; a name held wide
// gives its characters as bytes there, or nothing when one is above U+00FF, so a marked
// name reads as before, save one made only of U+0080 to U+00FF whose bytes form UTF-8.
std::optional<std::string> utf8_name(const char* narrow, const wchar_t* wide) {
    if (wide == nullptr) return std::nullopt;
    const std::wstring_view characters(wide);
    if (narrow != nullptr) {
        const std::string_view bytes(narrow);
        const bool byte_for_character =
            std::ranges::equal(bytes, characters, [](char b, wchar_t c) { return static_cast<unsigned char>(b) == c; });
        if (byte_for_character && is_utf8(bytes)) return std::string(bytes);
    }
    // A name that is no valid UTF-16 (an unpaired surrogate) has no UTF-8 form: it is no name.
    try {
        return paths::utf8_text(std::filesystem::path(characters));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
#else
std::optional<std::string> utf8_name(const char* utf8, const char* raw) {
    if (utf8 != nullptr) return std::string(utf8);
    if (raw != nullptr) return std::string(raw);
    return std::nullopt;
}
#endif

}  // namespace

#ifdef _WIN32
// Asking for one form of a name adds it beside the other, which stays where it was.
std::optional<std::string> pathname(::archive_entry* entry) {
    const char* narrow = archive_entry_pathname(entry);
    return utf8_name(narrow, archive_entry_pathname_w(entry));
}
std::optional<std::string> hardlink(::archive_entry* entry) {
    const char* narrow = archive_entry_hardlink(entry);
    return utf8_name(narrow, archive_entry_hardlink_w(entry));
}
std::optional<std::string> symlink(::archive_entry* entry) {
    const char* narrow = archive_entry_symlink(entry);
    return utf8_name(narrow, archive_entry_symlink_w(entry));
}
#else
std::optional<std::string> pathname(::archive_entry* entry) {
    return utf8_name(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
}
std::optional<std::string> hardlink(::archive_entry* entry) {
    return utf8_name(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry));
}
std::optional<std::string> symlink(::archive_entry* entry) {
    return utf8_name(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
}
#endif

std::string error_text(::archive* a, std::string_view fallback) {
    const char* text = a != nullptr ? archive_error_string(a) : nullptr;
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

}  // namespace shared::archive_reader
