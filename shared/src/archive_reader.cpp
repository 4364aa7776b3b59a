#include "shared/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <exception>

#include "shared/paths.hpp"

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
// A name that is no valid UTF-16 (an unpaired surrogate) has no UTF-8 form: it is no name.
std::optional<std::string> utf8_name(const wchar_t* wide) {
    if (wide == nullptr) return std::nullopt;
    try {
        return paths::utf8_text(std::filesystem::path(wide));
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
std::optional<std::string> pathname(::archive_entry* entry) { return utf8_name(archive_entry_pathname_w(entry)); }
std::optional<std::string> hardlink(::archive_entry* entry) { return utf8_name(archive_entry_hardlink_w(entry)); }
std::optional<std::string> symlink(::archive_entry* entry) { return utf8_name(archive_entry_symlink_w(entry)); }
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
