#include "support/temp_dir.hpp"

#include "shared/paths.hpp"
#include "shared/remove_path.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace test_support {

TempDir::TempDir() {
    // A random name created exclusively: a folder of another test run is never taken over.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto suffix = (std::uint64_t{random()} << 32) | random();
        std::filesystem::path candidate = base / fmt::format("almaroq-test-{:016x}", suffix);
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The launcher's own removal, not std::filesystem::remove_all: MinGW's follows linked
    // folders, and under Wine it loops for ever on a folder that still lists a file
    // deleted while open (a log a test left open), where this one gives up.
    (void)shared::files::remove_tree(path_);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + shared::paths::utf8_text(path));
}

void copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path());
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
}

bool wait_for_file(const std::filesystem::path& path) {
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + shared::paths::utf8_text(path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> paths_below(const std::filesystem::path& root) {
    std::set<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        {
        const std::u8string rel = it->path().lexically_relative(root).generic_u8string();
        out.insert(std::string(rel.begin(), rel.end()));
    }
    return out;
}

}  // namespace test_support
