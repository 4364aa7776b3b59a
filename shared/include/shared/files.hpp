#pragma once
// What every piece of work with game files asks: the SHA-1 of a file, the SHA-1s
// of many files, which download entries still have to be fetched, which files lie
// below a directory, and (declared in remove_path.hpp) the removal of one file.
//
// These operations block the calling thread; callers run them on worker threads.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shared/download_entry.hpp"
#include "shared/error.hpp"
#include "shared/progress.hpp"
#include "shared/remove_path.hpp"

namespace shared::files {

// Paths compared as paths: spellings that differ only in the kind of separator
// ("/" or "\"), in doubled separators or in a trailing separator are the same
// path. Letter case is significant, and nothing is resolved against the disk.
struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const;
};
struct PathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};
using PathSet = std::unordered_set<std::filesystem::path, PathHash, PathEqual>;

// The file's SHA-1 as 40 lowercase hexadecimal characters, or the operating
// system's error of opening or reading it, unchanged. Stops with cancelled_error()
// when `stop` asks, between two reads.
Result<std::string> sha1_file(const std::filesystem::path& path, std::stop_token stop = {});

// The SHA-1 of `bytes`, written as sha1_file writes it.
Result<std::string> sha1_bytes(std::string_view bytes);

// The SHA-1 of every path, in the order of `paths`, with as many files hashed at
// once as the system has processors. Reports the number of paths as the total, one
// increment per file hashed and a finish. Fails with the error of the first file
// to fail, with no partial list.
Result<std::vector<std::string>> hash_files_concurrently(std::vector<std::filesystem::path> paths,
                                                         std::shared_ptr<ProgressReporter> reporter,
                                                         std::stop_token stop = {});

// A stretch of download entries: held ones, or `count` entries that `make` gives
// one at a time when they are needed. Thousands of files laid out alike (the
// asset objects) then cost little more than what tells them apart. `make` is
// called from any thread, for any index below `count`, possibly more than once.
class EntryPart {
public:
    EntryPart(std::vector<DownloadEntry> entries);  // not explicit: a held list is a part as it stands
    EntryPart(std::size_t count, std::function<DownloadEntry(std::size_t)> make);

    std::size_t size() const;
    DownloadEntry entry(std::size_t index) const;
    // The same, moved out when it is held: for the last use of the part.
    DownloadEntry take(std::size_t index);
    // Calls `use` with the entry at `index`, without a copy when it is held.
    template <typename Use>
    void visit(std::size_t index, Use&& use) const {
        if (make_) {
            use(make_(index));
        } else {
            use(held_[index]);
        }
    }

private:
    std::vector<DownloadEntry> held_;
    std::size_t count_ = 0;
    std::function<DownloadEntry(std::size_t)> make_;
};

// The selection of select_entries_to_download, started while its entries are still
// being put together: every part handed to add() is looked at and its files to
// compare are hashed at once, on as many threads of its own as the system has
// processors (the largest known file first), and select() decides when the last
// part is in. A target must not change between add() and select() other than by
// someone else's download, so hand over a part only when the work still to come
// leaves its files alone. When `stop` asks, the threads stop and select() fails
// with cancelled_error(); the destructor stops them too and waits for them.
class Selection {
public:
    explicit Selection(std::stop_token stop = {});
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection();

    void add(EntryPart part);
    // The entries of every part, in the order of the parts, decided as
    // select_entries_to_download decides them. `reporter` hears the number of files
    // to hash, one increment per file hashed and a finish, all from this thread.
    // Called once.
    Result<std::vector<PendingDownload>> select(std::shared_ptr<ProgressReporter> reporter);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The entries that still have to be fetched: those whose target is not an existing
// file, those whose file's size differs from the entry's expected size, and those
// whose file's SHA-1 differs from the expected one (compared as exact text). Every
// entry's target is looked at once. An existing file of the expected size (or of
// any size when the entry gives none) whose entry has no expected SHA-1, or does
// not ask for existing files to be verified, counts as up to date. Of several
// entries with one target the last one wins. Only the files that are compared are
// hashed, through `reporter`. The order of the result is unspecified.
Result<std::vector<PendingDownload>> select_entries_to_download(
    std::vector<DownloadEntry> entries, std::shared_ptr<ProgressReporter> reporter,
    std::stop_token stop = {});

// Every file at or below `path`, depth first, in the order the system lists them;
// directories are entered (through symbolic links too) but never listed. A path
// that is a file gives itself; a missing path gives nothing. Fails with the first
// error of opening a directory listing; entries that cannot be read are passed over.
Result<std::vector<std::filesystem::path>> list_files_recursive(const std::filesystem::path& path);

// The same walk, leaving out every entry below `path` whose full path is in
// `except` (an excluded directory is not entered). `path` itself is not looked up.
Result<std::vector<std::filesystem::path>> list_files_recursive_except(
    const std::filesystem::path& path, const PathSet& except);

}  // namespace shared::files
