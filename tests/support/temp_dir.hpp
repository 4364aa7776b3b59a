#pragma once
// A scoped temporary directory for tests, removed with everything below it, and
// the file helpers that go with it.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "shared/paths.hpp"

namespace test_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // `name` is UTF-8 text, as every name the tests give.
    std::filesystem::path operator/(std::string_view name) const { return path_ / shared::paths::utf8_path(name); }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent directories.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// Copies `from` to `to`, replacing what is there and making its folder. (MinGW's
// overwrite_existing takes any two files for the same one, Windows giving no inode
// numbers, and refuses.)
void copy_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Waits, a bounded number of times (about ten seconds in all), until `path` exists;
// false when it never appears.
bool wait_for_file(const std::filesystem::path& path);

// Every path below `root` (files, folders and links, links not followed), relative
// to it and written with "/".
std::set<std::string> paths_below(const std::filesystem::path& root);

}  // namespace test_support
