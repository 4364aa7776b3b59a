/*
 * Tests file hashing, download selection and recursive listing in shared::files. sha1_file hashes
 * one file and reports system errors and cancellation, and hash_files_concurrently hashes a list
 * on several threads while keeping its order. select_entries_to_download and Selection decide,
 * entry by entry, which targets must be fetched from whether the file exists, its expected size
 * and its SHA-1, with the later entry of one target winning. list_files_recursive and
 * list_files_recursive_except walk a tree, following directory links without looping and leaving
 * out excluded paths. A CountingReporter records the progress calls of each run, so tests check
 * how many files were hashed and that finish comes once, on success, failure or an empty list.
 */
#include "shared/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "platform/platform.hpp"
#include "shared/errors.hpp"
#include "support/links.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shared::DownloadEntry;
using shared::PendingDownload;
using test_support::TempDir;
using test_support::write_file;

// Updates lock the mutex because concurrent hashing calls from several threads; tests read the
// fields only after the call has returned.
class CountingReporter final : public shared::ProgressReporter {
public:
    void set_message(const shared::LangMessage&) override {}
    void set_total(std::uint64_t n) override {
        const std::lock_guard lock(mutex);
        total = n;
        ++set_total_calls;
    }
    void inc(std::uint64_t n) override {
        const std::lock_guard lock(mutex);
        current += n;
    }
    void finish() override {
        const std::lock_guard lock(mutex);
        ++finish_calls;
    }
    // reset forwards to set_total, so a reset also counts in set_total_calls.
    void reset() override { set_total(0); }
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}

    std::mutex mutex;
    std::uint64_t total = 0, current = 0;
    int set_total_calls = 0, finish_calls = 0;
};

// Gives a sorted copy, for comparing lists where the order does not matter.
std::vector<fs::path> sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(Sha1File, KnownContents) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string sha1;
    };
    const std::vector<Case> cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // Many read steps, the last one partial.
        {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // Each case is written to its own file, f0 to f3.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path file = dir / ("f" + std::to_string(i));
        write_file(file, cases[i].content);
        auto digest = shared::files::sha1_file(file);
        ASSERT_TRUE(digest.has_value()) << digest.error().message();
        EXPECT_EQ(*digest, cases[i].sha1);
    }
}

// A missing file is an io error keeping its errc, and its message carries the system text and
// number.
TEST(Sha1File, MissingFileGivesTheSystemError) {
    TempDir dir;
    auto digest = shared::files::sha1_file(dir / "absent");
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().origin(), shared::ErrorOrigin::io);
    EXPECT_EQ(digest.error().io_code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(digest.error().message(), "No such file or directory (os error 2)");
}

TEST(Sha1File, ReadFailureGivesTheSystemError) {
    TempDir dir;
#ifdef _WIN32
    // A folder cannot be opened as a file on Windows, and Wine does not enforce the
    // byte-range locks that would make a read fail: a file another handle holds
    // without sharing is what makes reading it fail here.
    write_file(dir / "held", "data");
    const HANDLE held = ::CreateFileW((dir / "held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is closed only after sha1_file returns; it was opened with no sharing, so while
    // it is open the hashing open or read is refused.
    auto digest = shared::files::sha1_file(dir / "held");
    ::CloseHandle(held);
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().message(), "Permission denied (os error 13)");
#else
    // Hashing the directory itself fails with the system's "Is a directory" error, number 21.
    auto digest = shared::files::sha1_file(dir.path());
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().message(), "Is a directory (os error 21)");
#endif
}

TEST(Sha1File, StopsWhenAsked) {
    TempDir dir;
    write_file(dir / "f", "data");
    std::stop_source stop;
    // The stop is requested before the call, so even this four-byte file ends with
    // operation_canceled instead of a digest.
    stop.request_stop();
    auto digest = shared::files::sha1_file(dir / "f", stop.get_token());
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().io_code(), std::errc::operation_canceled);
}

TEST(HashFilesConcurrently, MoreFilesThanProcessorsKeepInputOrder) {
    TempDir dir;
    // Twice the processor count plus three, e.g. 11 files for 4 processors, so each worker gets
    // more than one file.
    const std::size_t count = std::size_t{platform::processor_count()} * 2 + 3;
    std::vector<fs::path> paths;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        // Larger files first, so that later ones tend to finish earlier.
        const std::string content(static_cast<std::size_t>(count - i) * 70'000, static_cast<char>('a' + i % 26));
        paths.push_back(dir / ("file" + std::to_string(i)));
        write_file(paths.back(), content);
        expected.push_back(test_support::sha1_hex(content));
    }
    auto reporter = std::make_shared<CountingReporter>();
    auto digests = shared::files::hash_files_concurrently(paths, reporter);
    ASSERT_TRUE(digests.has_value()) << digests.error().message();
    // Digests come back in path order, not finishing order; total and current both equal the
    // number of files, one increment per file.
    EXPECT_EQ(*digests, expected);
    EXPECT_EQ(reporter->total, count);
    EXPECT_EQ(reporter->current, count);
    EXPECT_EQ(reporter->finish_calls, 1);
}

// An empty list still sets a total of 0 exactly once and finishes once.
TEST(HashFilesConcurrently, EmptyList) {
    auto reporter = std::make_shared<CountingReporter>();
    auto digests = shared::files::hash_files_concurrently({}, reporter);
    ASSERT_TRUE(digests.has_value());
    EXPECT_TRUE(digests->empty());
    EXPECT_EQ(reporter->set_total_calls, 1);
    EXPECT_EQ(reporter->total, 0U);
    EXPECT_EQ(reporter->finish_calls, 1);
}

// f7 is never written, so that single missing file fails the whole call with its system error.
TEST(HashFilesConcurrently, OneUnreadableFileFailsTheWholeCall) {
    TempDir dir;
    std::vector<fs::path> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i)));
        if (i != 7) write_file(paths.back(), std::string(1000, 'x'));
    }
    auto reporter = std::make_shared<CountingReporter>();
    auto digests = shared::files::hash_files_concurrently(paths, reporter);
    ASSERT_FALSE(digests.has_value());
    EXPECT_EQ(digests.error().message(), "No such file or directory (os error 2)");
    EXPECT_EQ(reporter->finish_calls, 1);
    // Fewer than 12 files are counted, since the missing one is never finished.
    EXPECT_LT(reporter->current, 12U);
}

// Selection --------------------------------------------------------------------------

class Selection : public ::testing::Test {
protected:
    // same.txt matches the digest of "abc", changed.txt does not, capital.txt matches but is given
    // an uppercase digest, unchecked.txt gets no digest, and a_directory sits at a target path.
    void SetUp() override {
        write_file(dir / "same.txt", "abc");
        write_file(dir / "changed.txt", "new contents");
        write_file(dir / "capital.txt", "abc");
        write_file(dir / "unchecked.txt", "anything");
        fs::create_directories(dir / "a_directory");
    }

    // Sorts by URL so results compare regardless of the order selection returns them.
    static std::vector<PendingDownload> by_url(std::vector<PendingDownload> v) {
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
        return v;
    }

    TempDir dir;
    const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const std::string abc_upper = "A9993E364706816ABA3E25717850C26C9CD0D89D";
};

TEST_F(Selection, DecidesPerEntry) {
    const std::vector<DownloadEntry> entries = {
        {"u01-missing", dir / "missing.bin", abc},
        {"u02-missing-no-sha", dir / "sub" / "missing-too.bin", std::nullopt},
        {"u03-same", dir / "same.txt", abc},
        {"u04-changed", dir / "changed.txt", abc},
        {"u05-capital", dir / "capital.txt", abc_upper},
        {"u06-unchecked", dir / "unchecked.txt", std::nullopt},
        {"u07-directory", dir / "a_directory", abc},
        {"u08-dup-first", dir / "twice.bin", std::nullopt},
        {"u09-dup-later", dir / "twice.bin", abc},
    };
    auto reporter = std::make_shared<CountingReporter>();
    auto pending = shared::files::select_entries_to_download(entries, reporter);
    ASSERT_TRUE(pending.has_value()) << pending.error().message();

    // Missing targets are always fetched; same and unchecked are kept; capital is fetched because
    // the hex digests are compared with case significant; the directory is fetched without
    // hashing; twice.bin keeps only its later entry.
    const std::vector<PendingDownload> expected = {
        {"u01-missing", dir / "missing.bin", abc},
        {"u02-missing-no-sha", dir / "sub" / "missing-too.bin", std::nullopt},
        {"u04-changed", dir / "changed.txt", abc},
        {"u05-capital", dir / "capital.txt", abc_upper},
        {"u07-directory", dir / "a_directory", abc},
        {"u09-dup-later", dir / "twice.bin", abc},
    };
    EXPECT_EQ(by_url(*pending), expected);
    // Only existing files with an expected digest are hashed: same, changed, capital.
    EXPECT_EQ(reporter->total, 3U);
    EXPECT_EQ(reporter->current, 3U);
    EXPECT_EQ(reporter->finish_calls, 1);
}

// An expected size that the file on disk does not have fetches it again without
// hashing it, whether existing files are verified or not: a file cut short by a
// power cut after its rename is caught.
TEST_F(Selection, AFileOfAnotherSizeIsFetchedWithoutHashing) {
    // The empty file and the two-byte file are both shorter than the expected 3 bytes.
    write_file(dir / "empty.bin", "");
    write_file(dir / "short.bin", "ab");
    // u1 and u7 are kept unhashed because they are not verified; u5 is verified with the right
    // size, hashed and matches; u4 has 12 bytes instead of 3 and is fetched unhashed.
    const std::vector<DownloadEntry> entries = {
        {"u1-right-size-unverified", dir / "unchecked.txt", abc, false, 8},
        {"u2-empty-unverified", dir / "empty.bin", abc, false, 3},
        {"u3-short-unverified", dir / "short.bin", abc, false, 3},
        {"u4-longer-verified", dir / "changed.txt", abc, true, 3},
        {"u5-right-size-verified", dir / "same.txt", abc, true, 3},
        {"u6-missing-with-size", dir / "missing.bin", abc, false, 3},
        {"u7-no-size-unverified", dir / "capital.txt", abc, false, std::nullopt},
    };
    auto reporter = std::make_shared<CountingReporter>();
    auto pending = shared::files::select_entries_to_download(entries, reporter);
    ASSERT_TRUE(pending.has_value()) << pending.error().message();

    const std::vector<PendingDownload> expected = {
        {"u2-empty-unverified", dir / "empty.bin", abc},
        {"u3-short-unverified", dir / "short.bin", abc},
        {"u4-longer-verified", dir / "changed.txt", abc},
        {"u6-missing-with-size", dir / "missing.bin", abc},
    };
    EXPECT_EQ(by_url(*pending), expected);
    // Only same.txt is hashed: the others differ in size or are not verified.
    EXPECT_EQ(reporter->total, 1U);
}

// A list as long as an instance's asset objects is looked at on several threads;
// every entry is still decided by its own file.
TEST_F(Selection, ALongListIsDecidedEntryByEntry) {
    std::vector<DownloadEntry> entries;
    std::vector<PendingDownload> expected;
    for (int i = 0; i < 1200; ++i) {
        const std::string name = "objects/" + std::to_string(i % 50) + "/" + std::to_string(i);
        const std::string url = "u" + std::to_string(i);
        // Every third file is missing, every fifth one short; the others are complete.
        if (i % 3 != 0) write_file(dir / name, i % 5 == 0 ? "ab" : "abc");
        entries.push_back({url, dir / name, abc, false, 3});
        // Every missing or short file is expected; the 3-byte files are complete and left out.
        if (i % 3 == 0 || i % 5 == 0) expected.push_back({url, dir / name, abc});
    }
    // Only the selection is checked here, so progress goes to null_progress.
    auto pending = shared::files::select_entries_to_download(entries, shared::null_progress());
    ASSERT_TRUE(pending.has_value()) << pending.error().message();
    EXPECT_EQ(by_url(*pending), by_url(expected));
}

// The parts of a list handed on while it is put together, some held and one made
// entry by entry, are decided as one list in their order: the later entry of a
// target wins across parts, and only compared files count as hashed.
TEST_F(Selection, PartsHandedOnOneByOneAreDecidedAsOneList) {
    // Only even-numbered files under made/ are written, each with contents "abc".
    for (int i = 0; i < 300; i += 2) write_file(dir / "made" / std::to_string(i), "abc");
    // A Selection gathers parts through add() and decides them all in one select() call.
    shared::files::Selection selection;
    selection.add(std::vector<DownloadEntry>{
        {"h1-same", dir / "same.txt", abc},
        {"h2-changed", dir / "changed.txt", abc},
        {"h3-twice-first", dir / "twice.bin", std::nullopt},
    });
    // Even-numbered files exist and match; odd-numbered ones are missing.
    selection.add(shared::files::EntryPart(300, [this](std::size_t i) {
        // The generator is called with each index from 0 to 299 and builds that index's entry.
        const std::string name = std::to_string(i);
        return DownloadEntry{"m" + name, dir / "made" / name, abc};
    }));
    selection.add(std::vector<DownloadEntry>{
        {"h4-twice-later", dir / "twice.bin", abc},
        {"h5-unchecked", dir / "unchecked.txt", std::nullopt},
    });
    auto reporter = std::make_shared<CountingReporter>();
    auto pending = selection.select(reporter);
    ASSERT_TRUE(pending.has_value()) << pending.error().message();

    // h1 matches and h5 has no digest, so both are kept; h3 is replaced by the later h4; twice.bin
    // does not exist, so h4 is fetched.
    std::vector<PendingDownload> expected = {
        {"h2-changed", dir / "changed.txt", abc},
        {"h4-twice-later", dir / "twice.bin", abc},
    };
    // The 150 odd-numbered files are missing and fetched.
    for (int i = 1; i < 300; i += 2) expected.push_back({"m" + std::to_string(i), dir / "made" / std::to_string(i), abc});
    EXPECT_EQ(by_url(*pending), by_url(expected));
    // Hashed: same.txt, changed.txt and the 150 even files, 152 in all; one set_total covers all
    // three parts.
    EXPECT_EQ(reporter->total, 2U + 150U);
    EXPECT_EQ(reporter->current, reporter->total);
    EXPECT_EQ(reporter->set_total_calls, 1);
    EXPECT_EQ(reporter->finish_calls, 1);
}

// A file that fails to hash while later parts are still being handed on fails the
// selection; one that is dropped unselected stops its threads.
TEST_F(Selection, AFailureInAnEarlyPartEndsTheSelection) {
    // /proc/self/mem exists only on Linux-like systems; elsewhere the test is skipped.
    const fs::path device = "/proc/self/mem";
    if (!fs::exists(device)) GTEST_SKIP() << "no such device here";
    {
        // Destroyed at the closing brace without select() being called; the test goes on only once
        // that destruction returns.
        shared::files::Selection dropped;
        dropped.add(std::vector<DownloadEntry>{{"u", device, abc}, {"v", dir / "same.txt", abc}});
    }
    shared::files::Selection selection;
    // The failing entry comes in the first part, a matching one in a later part.
    selection.add(std::vector<DownloadEntry>{{"u", device, abc}});
    selection.add(std::vector<DownloadEntry>{{"v", dir / "same.txt", abc}});
    auto reporter = std::make_shared<CountingReporter>();
    auto pending = selection.select(reporter);
    ASSERT_FALSE(pending.has_value());
    EXPECT_EQ(pending.error().origin(), shared::ErrorOrigin::io);
    // finish still comes once when the selection fails.
    EXPECT_EQ(reporter->finish_calls, 1);
}

TEST_F(Selection, OneTargetSpelledTwiceYieldsTheLaterEntry) {
    // A doubled separator spells the same target as changed.txt; entries are compared as paths, so
    // only the later one stays.
    const fs::path doubled = dir.path().string() + "//changed.txt";
    const std::vector<DownloadEntry> entries = {
        {"first", dir / "changed.txt", abc},
        {"later", doubled, abc},
    };
    auto pending = shared::files::select_entries_to_download(entries, shared::null_progress());
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 1U);
    EXPECT_EQ(pending->front().url, "later");
}

// No entries: an empty result, a total of 0, and one finish.
TEST_F(Selection, EmptyEntries) {
    auto reporter = std::make_shared<CountingReporter>();
    auto pending = shared::files::select_entries_to_download({}, reporter);
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(pending->empty());
    EXPECT_EQ(reporter->total, 0U);
    EXPECT_EQ(reporter->finish_calls, 1);
}

TEST_F(Selection, HashingErrorEndsTheSelection) {
    // An existing file that reading refuses: the memory of this process at address 0.
    const fs::path device = "/proc/self/mem";
    if (!fs::exists(device)) GTEST_SKIP() << "no such device here";
    // The device exists and has an expected digest, so it is hashed; the read error ends the
    // selection with origin io instead of selecting it.
    auto pending = shared::files::select_entries_to_download({{"u", device, abc}}, shared::null_progress());
    ASSERT_FALSE(pending.has_value());
    EXPECT_EQ(pending.error().origin(), shared::ErrorOrigin::io);
}

// Listing -----------------------------------------------------------------------------

class Listing : public ::testing::Test {
protected:
    // Four files at depths 0 to 3 and an empty directory; neither the empty directory nor the
    // dangling link is listed.
    void SetUp() override {
        write_file(dir / "top.txt", "1");
        write_file(dir / "a" / "one.txt", "2");
        write_file(dir / "a" / "b" / "two.txt", "3");
        write_file(dir / "a" / "b" / "c" / "three.txt", "4");
        fs::create_directories(dir / "empty");
        // Where links can be made, a dangling one is among the entries.
        test_support::make_link_where_possible(dir / "nowhere", dir / "dangling", false);
    }
    TempDir dir;
};

// A path to a regular file gives a list holding just that file.
TEST_F(Listing, FileGivesItself) {
    auto files = shared::files::list_files_recursive(dir / "top.txt");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, std::vector<fs::path>{dir / "top.txt"});
}

// A missing path is a success with an empty list, not an error.
TEST_F(Listing, MissingGivesNothing) {
    auto files = shared::files::list_files_recursive(dir / "missing");
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
}

TEST_F(Listing, TreeGivesEveryFileAndNoDirectory) {
    auto files = shared::files::list_files_recursive(dir.path());
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(sorted(*files), sorted({dir / "top.txt", dir / "a" / "one.txt", dir / "a" / "b" / "two.txt",
                                      dir / "a" / "b" / "c" / "three.txt"}));
}

TEST_F(Listing, FilesOfADirectoryComeWhereItWasMet) {
    auto files = shared::files::list_files_recursive(dir / "a");
    ASSERT_TRUE(files.has_value());
    // Listing a gives one.txt, two.txt and three.txt.
    ASSERT_EQ(files->size(), 3U);
    // Depth first: the files below b are next to each other.
    const auto two = std::find(files->begin(), files->end(), dir / "a" / "b" / "two.txt");
    const auto three = std::find(files->begin(), files->end(), dir / "a" / "b" / "c" / "three.txt");
    ASSERT_NE(two, files->end());
    ASSERT_NE(three, files->end());
    // A distance of 1 means one.txt is not between the two files below b.
    EXPECT_EQ(std::abs(two - three), 1);
}

TEST_F(Listing, SymbolicLinkToDirectoryIsFollowed) {
    TempDir other;
    write_file(other / "linked.txt", "5");
    ALMAROQ_ASSERT_LINK(other.path(), dir / "link", true);
    // A second way into the same directory is no cycle and is followed as well.
    ALMAROQ_ASSERT_LINK(other.path(), dir / "a" / "link_again", true);
    auto files = shared::files::list_files_recursive(dir.path());
    ASSERT_TRUE(files.has_value());
    EXPECT_NE(std::find(files->begin(), files->end(), dir / "link" / "linked.txt"), files->end());
    EXPECT_NE(std::find(files->begin(), files->end(), dir / "a" / "link_again" / "linked.txt"), files->end());
    // Four original files plus linked.txt reached through each of the two links make 6.
    EXPECT_EQ(files->size(), 6U);
}

TEST_F(Listing, SymbolicLinkCycleEnds) {
    ALMAROQ_ASSERT_LINK(dir.path(), dir / "a" / "b" / "back_to_top", true);
    ALMAROQ_ASSERT_LINK(dir / "a", dir / "a" / "b" / "c" / "back_to_a", true);
    // Links back to the top and to a are not descended into, so each file appears once, unlike the
    // second way into a directory in the previous test.
    auto files = shared::files::list_files_recursive(dir.path());
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(sorted(*files), sorted({dir / "top.txt", dir / "a" / "one.txt", dir / "a" / "b" / "two.txt",
                                      dir / "a" / "b" / "c" / "three.txt"}));
}

// Exclusions are compared as paths: backslashes, doubled and trailing separators still match,
// letter case does not, a file can be excluded alone, and the starting directory itself is never
// checked against the set.
TEST_F(Listing, ExceptLeavesOutEntriesAndWholeDirectories) {
    struct Case {
        std::string name;
        shared::files::PathSet except;
        std::vector<fs::path> expected;
    };
    const std::string base = dir.path().string();
    const std::vector<Case> cases = {
        {"directory", {dir / "a" / "b"}, {dir / "top.txt", dir / "a" / "one.txt"}},
        {"other separator", {fs::path(base + "\\a\\b")}, {dir / "top.txt", dir / "a" / "one.txt"}},
        {"doubled and trailing", {fs::path(base + "//a//b/")}, {dir / "top.txt", dir / "a" / "one.txt"}},
        {"a file",
         {dir / "a" / "one.txt"},
         {dir / "top.txt", dir / "a" / "b" / "two.txt", dir / "a" / "b" / "c" / "three.txt"}},
        {"letter case counts",
         {dir / "A"},
         {dir / "top.txt", dir / "a" / "one.txt", dir / "a" / "b" / "two.txt", dir / "a" / "b" / "c" / "three.txt"}},
        {"top is not looked up",
         {dir.path()},
         {dir / "top.txt", dir / "a" / "one.txt", dir / "a" / "b" / "two.txt", dir / "a" / "b" / "c" / "three.txt"}},
    };
    for (const Case& c : cases) {
        auto files = shared::files::list_files_recursive_except(dir.path(), c.except);
        ASSERT_TRUE(files.has_value()) << c.name;
        EXPECT_EQ(sorted(*files), sorted(c.expected)) << c.name;
    }
}

// Backslash and slash are treated as the same separator, doubled and trailing separators are
// ignored, letter case counts, and a parent path is no match for its child.
TEST(PathSet, ComparesPathsAsPaths) {
    const shared::files::PathSet set = {"dir/sub/file", "/abs/"};
    EXPECT_TRUE(set.contains("dir\\sub\\file"));
    EXPECT_TRUE(set.contains("dir//sub/file/"));
    EXPECT_TRUE(set.contains("/abs"));
    EXPECT_FALSE(set.contains("Dir/sub/file"));
    EXPECT_FALSE(set.contains("dir/sub"));
    // The root "/" is not equal to the empty path, although trailing separators are otherwise
    // ignored.
    EXPECT_FALSE(shared::files::PathEqual{}("/", ""));
}

}  // namespace
