// Brings the files of one instance up to date with the launcher's synchronisation
// job, against a mirror built by make_mirror.py and served on 127.0.0.1.
//
//   sync_bench <mirror-dir> <base-url> <data-dir> [--overwrite]
//   sync_bench --plain-read <mirror-dir> <data-dir> [--overwrite]
//
// The mirror's version.json is the instance's game-version document; every
// address in it starts with @BASE@, which becomes <base-url>. The asset store,
// the library repository and the authlib-injector jar are taken from the mirror
// too (the jar's SHA-1 from the row of list.tsv whose target is
// libraries/authlib-injector.jar), so the job never reaches beyond the server.
// Assets go to <data-dir>/assets. --overwrite is the "Overwrite optional files"
// choice: existing asset objects are hashed too.
//
// An empty data folder gives a full synchronisation, a complete one the re-check.
// Prints how many files the job hashed and how many it fetched.
//
// --plain-read does, with as many threads as there are processors, what a
// re-check cannot do with less: it reads every byte of the files of list.tsv that
// the re-check hashes (all of them with --overwrite) and looks up the others (the
// asset objects), with no hashing and no bookkeeping. It is the floor that the
// re-check is measured against.
//
// Exit status: 0 when the job succeeded, 1 on any error.

#include <shared/error.hpp>
#include <shared/progress.hpp>
#include <shared/version/version_metadata.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "version/complete_version_metadata.hpp"
#include "version/sync.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
using launcher::version::complete_version_metadata::CompleteVersionMetadata;

constexpr std::string_view BASE_TOKEN = "@BASE@";
constexpr std::string_view AUTHLIB_TARGET = "libraries/authlib-injector.jar";

// Keeps the total that each phase announces: the number of files hashed, then
// the number fetched.
class PhaseTotals final : public shared::ProgressReporter {
public:
    void set_message(const shared::LangMessage&) override { ++phase_; }
    void set_total(std::uint64_t n) override {
        if (phase_ == 1) hashed_ = n;
        if (phase_ == 2) fetched_ = n;
    }
    void inc(std::uint64_t) override {}
    void finish() override {}
    void reset() override { set_total(0); }
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}

    std::uint64_t hashed() const { return hashed_; }
    std::uint64_t fetched() const { return fetched_; }

private:
    // Only the job's own thread announces phases and totals; the downloader's
    // threads only increment.
    unsigned phase_ = 0;
    std::uint64_t hashed_ = 0;
    std::uint64_t fetched_ = 0;
};

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// One row of list.tsv: the path below the server's base URL, the target below the
// data folder, and the SHA-1.
struct ListRow {
    std::string url_path;
    std::string target;
    std::string sha1;
};

// Calls `visit` with every row of list.tsv until it returns true; false when the
// list cannot be read.
template <typename Visit>
bool visit_list(const fs::path& list, Visit visit) {
    std::ifstream in(list);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        if (visit(ListRow{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)}))
            break;
    }
    return true;
}

// The row of list.tsv with the given target.
std::optional<ListRow> find_in_list(const fs::path& list, std::string_view target) {
    std::optional<ListRow> found;
    visit_list(list, [&](ListRow row) {
        if (row.target != target) return false;
        found = std::move(row);
        return true;
    });
    return found;
}

int plain_read(const fs::path& mirror, const fs::path& data_dir, bool overwrite) {
    // The files the re-check reads first, and those it only looks up.
    std::vector<fs::path> read;
    std::vector<fs::path> looked_up;
    const bool listed = visit_list(mirror / "list.tsv", [&](const ListRow& row) {
        const bool object = row.target.starts_with("assets/objects/");
        (object && !overwrite ? looked_up : read).push_back(data_dir / row.target);
        return false;
    });
    if (!listed) {
        fmt::print(stderr, "sync_bench: cannot read {}\n", (mirror / "list.tsv").string());
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> failed{false};
    const std::size_t total = read.size() + looked_up.size();
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                std::vector<char> buffer(64 * 1024);
                for (std::size_t i = next++; i < total; i = next++) {
                    if (i >= read.size()) {
                        std::error_code ec;
                        if (!fs::exists(looked_up[i - read.size()], ec)) failed = true;
                        continue;
                    }
                    std::FILE* file = std::fopen(read[i].c_str(), "rb");
                    if (file == nullptr) {
                        failed = true;
                        continue;
                    }
                    std::uint64_t got = 0;
                    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) got += n;
                    std::fclose(file);
                    bytes += got;
                }
            });
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (failed) {
        fmt::print(stderr, "sync_bench: some files of the list are missing or unreadable\n");
        return 1;
    }
    fmt::print("sync_bench: read {} files ({} bytes), looked up {} files, {} threads, in {:.3f} s\n", read.size(),
               bytes.load(), looked_up.size(), threads, elapsed.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool overwrite = false;
    bool read_only = false;
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--overwrite") {
            overwrite = true;
        } else if (arg == "--plain-read") {
            read_only = true;
        } else {
            args.push_back(arg);
        }
    }
    if (read_only && args.size() == 2) return plain_read(fs::path(args[0]), fs::path(args[1]), overwrite);
    if (read_only || args.size() != 3) {
        std::fputs("usage: sync_bench <mirror-dir> <base-url> <data-dir> [--overwrite]\n"
                   "       sync_bench --plain-read <mirror-dir> <data-dir> [--overwrite]\n",
                   stderr);
        return 1;
    }
    const fs::path mirror(args[0]);
    std::string_view base_url = args[1];
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    const fs::path data_dir(args[2]);

    const auto template_text = read_text(mirror / "version.json");
    if (!template_text) {
        fmt::print(stderr, "sync_bench: cannot read {}\n", (mirror / "version.json").string());
        return 1;
    }
    auto document = vm::VersionMetadata::deserialize(replace_all(*template_text, BASE_TOKEN, base_url));
    if (!document) {
        fmt::print(stderr, "sync_bench: version.json: {}\n", document.error().message());
        return 1;
    }
    const auto authlib = find_in_list(mirror / "list.tsv", AUTHLIB_TARGET);
    if (!authlib) {
        fmt::print(stderr, "sync_bench: list.tsv has no row for {}\n", AUTHLIB_TARGET);
        return 1;
    }

    CompleteVersionMetadata metadata;
    metadata.instance_name = "bench";
    metadata.version_chain.push_back(std::move(*document));

    launcher::version::sync::SyncOptions options;
    options.libraries_url = fmt::format("{}/libraries", base_url);
    options.assets_url = fmt::format("{}/objects", base_url);
    options.authlib_injector_url = fmt::format("{}/{}", base_url, authlib->url_path);
    options.authlib_injector_sha1 = authlib->sha1;

    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) {
        fmt::print(stderr, "sync_bench: cannot create {}: {}\n", data_dir.string(), ec.message());
        return 1;
    }

    const auto totals = std::make_shared<PhaseTotals>();
    const auto start = std::chrono::steady_clock::now();
    const shared::Status status = launcher::version::sync::sync_instance_files(
        data_dir, data_dir / "assets", totals, metadata, overwrite, {}, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!status) {
        fmt::print(stderr, "sync_bench: {}\n", status.error().message());
        return 1;
    }
    fmt::print("sync_bench: hashed {} files, fetched {} files in {:.3f} s\n", totals->hashed(),
               totals->fetched(), elapsed.count());
    return 0;
}
