// Brings the files of one instance up to date with the launcher's synchronisation
// job, against a mirror built by make_mirror.py and served on 127.0.0.1.
//
//   sync_bench <mirror-dir> <base-url> <data-dir> [--overwrite]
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
// Exit status: 0 when the job succeeded, 1 on any error.

#include <shared/error.hpp>
#include <shared/progress.hpp>
#include <shared/version/version_metadata.hpp>

#include <fmt/format.h>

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

struct MirrorFile {
    std::string url_path;
    std::string sha1;
};

// The row of list.tsv with the given target.
std::optional<MirrorFile> find_in_list(const fs::path& list, std::string_view target) {
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        if (std::string_view(line).substr(first + 1, second - first - 1) != target) continue;
        return MirrorFile{line.substr(0, first), line.substr(second + 1)};
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    bool overwrite = false;
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--overwrite") {
            overwrite = true;
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() != 3) {
        std::fputs("usage: sync_bench <mirror-dir> <base-url> <data-dir> [--overwrite]\n", stderr);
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
