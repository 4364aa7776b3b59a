// Fetches every file of a benchmark list with the launcher's adaptive downloader.
//
//   download_bench <list.tsv> <base-url> <out-dir> [--ca <pem>]
//
// The list has one file a line, three tab-separated fields: the path below the
// base URL, the target path below the output folder, and the expected SHA-1
// (may be empty). Empty lines and lines starting with '#' are skipped. --ca names
// the certificates to trust for an https base URL (the benchmark's own CA).
//
// Exit status: 0 when every file is in place, 1 on a download or list error,
// 2 when this build has no downloader to run.

#include <shared/download_entry.hpp>
#include <shared/progress.hpp>

#if __has_include(<shared/adaptive_download.hpp>)
#include <shared/adaptive_download.hpp>
#define ALMAROQ_BENCH_HAVE_DOWNLOADER 1
#else
#define ALMAROQ_BENCH_HAVE_DOWNLOADER 0
#endif

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ListError {
    std::size_t line;
    std::string what;
};

// A target from the list must stay below the output folder.
bool is_plain_relative(const fs::path& p) {
    if (p.empty() || p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == ".." || part == "." || part.empty()) return false;
    }
    return true;
}

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::optional<ListError> read_list(const fs::path& list, std::string_view base_url,
                                   const fs::path& out_dir,
                                   std::vector<shared::PendingDownload>& downloads) {
    std::ifstream in(list);
    if (!in) return ListError{0, "cannot open the list"};
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.ends_with('\r')) line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const auto fields = split_tabs(line);
        if (fields.size() != 3) return ListError{number, "expected 3 tab-separated fields"};
        const std::string_view url_path = fields[0];
        const fs::path target(fields[1]);
        const std::string_view sha1 = fields[2];
        if (url_path.empty() || url_path.front() == '/') {
            return ListError{number, "the URL path must be relative"};
        }
        if (!is_plain_relative(target)) {
            return ListError{number, "the target must be a relative path without '..'"};
        }
        downloads.push_back(shared::PendingDownload{
            .url = fmt::format("{}/{}", base_url, url_path),
            .path = out_dir / target,
            .sha1 = sha1.empty() ? std::nullopt : std::optional<std::string>(sha1),
        });
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 6 && std::string_view(argv[4]) == "--ca")) {
        std::fputs("usage: download_bench <list.tsv> <base-url> <out-dir> [--ca <pem>]\n", stderr);
        return 1;
    }
    const fs::path list = argv[1];
    const std::string_view base_url = argv[2];
    const fs::path out_dir = argv[3];
    const std::optional<fs::path> ca_file = argc == 6 ? std::optional<fs::path>(argv[5]) : std::nullopt;

    std::vector<shared::PendingDownload> downloads;
    if (const auto err = read_list(list, base_url, out_dir, downloads)) {
        fmt::print(stderr, "download_bench: {}:{}: {}\n", list.string(), err->line, err->what);
        return 1;
    }
    const std::size_t count = downloads.size();

#if ALMAROQ_BENCH_HAVE_DOWNLOADER
    const auto start = std::chrono::steady_clock::now();
    shared::adaptive_download::Options options;
    options.ca_file = ca_file;
    const auto result = shared::adaptive_download::download_all_adaptive(
        std::move(downloads), shared::null_progress(), options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result) {
        fmt::print(stderr, "download_bench: {}\n", result.error().message());
        return 1;
    }
    fmt::print("download_bench: {} files in {:.3f} s\n", count, elapsed.count());
    return 0;
#else
    (void)ca_file;
    fmt::print(stderr, "download_bench: {} files listed; downloader not available yet\n", count);
    return 2;
#endif
}
