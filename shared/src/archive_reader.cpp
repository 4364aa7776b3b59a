#include "shared/archive_reader.hpp"

#include <archive.h>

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

std::string error_text(::archive* a, std::string_view fallback) {
    const char* text = a != nullptr ? archive_error_string(a) : nullptr;
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

}  // namespace shared::archive_reader
