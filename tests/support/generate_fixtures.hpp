#pragma once
// Small helpers for the instance-generation tests: digests of fixture bytes, game
// version documents and catalogue entries, and a log written to a file the test
// can read.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "shared/logs.hpp"
#include "shared/version/version_manifest.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"
#include "support/version_documents.hpp"

namespace test_support {

// A published game-version document, with pretty layout and a key the launcher does
// not know, so that "stored as downloaded" and "rewritten compactly" differ.
inline std::string game_document(std::string_view id, std::string_view java_major = "17") {
    const std::string java =
        java_major.empty() ? std::string() : fmt::format("  \"javaVersion\": {{\"majorVersion\": {}}},\n", java_major);
    return fmt::format(
        "{{\n  \"id\": \"{}\",\n{}  \"libraries\": [],\n  \"mainClass\": \"net.minecraft.client.main.Main\",\n"
        "  \"releaseTime\": \"2023-06-12T13:25:51+00:00\"\n}}\n",
        id, java);
}

// The catalogue entry of a document served at `url`.
inline shared::version::version_manifest::VersionInfo catalogue_entry(std::string id, std::string url,
                                                                     std::string_view bytes) {
    shared::version::version_manifest::VersionInfo info;
    info.id = std::move(id);
    info.url = std::move(url);
    info.sha1 = sha1_hex(bytes);
    return info;
}

inline std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Points the process's log at a file of its own for the life of the object.
class LogCapture {
public:
    LogCapture() { shared::logs::init_logging(dir_ / "launcher.log"); }
    ~LogCapture() { shared::logs::init_logging(dir_ / "after.log"); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return read_file(dir_ / "launcher.log"); }

private:
    TempDir dir_;
};

}  // namespace test_support
