// Temporary files beside a target and the lock across processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/file_lock.hpp"
#include "platform/temporary_file.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Collects the names directly inside dir as a sorted set, so that a whole listing can be compared
// in one expectation.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(TemporaryFile, EachHasANameOfItsOwnAndIsRenamedIntoPlace) {
    TempDir dir;
    const fs::path target = dir / "a.jar";
    write_file(target, "old");
    std::error_code ec;
    platform::TemporaryFile first = platform::TemporaryFile::create_beside(target, ec);
    ASSERT_FALSE(ec) << ec.message();
    platform::TemporaryFile second = platform::TemporaryFile::create_beside(target, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_NE(first.path(), second.path());
    for (const auto* file : {&first, &second}) {
        const std::string name = file->path().filename().string();
        // Each name is the target's name, a dot, 16 characters and ".tmp": for "a.jar" that is 6 +
        // 16 + 4 = 26 characters.
        EXPECT_TRUE(name.starts_with("a.jar.") && name.ends_with(".tmp") && name.size() == 6 + 16 + 4) << name;
    }

    ASSERT_FALSE(first.write("first"));
    ASSERT_FALSE(second.write("second"));
    // Committing the second temporary replaces the target's "old" content while the first stays a
    // separate file.
    ASSERT_FALSE(second.commit(target));
    EXPECT_EQ(read_file(target), "second");
    first.discard();
    // After the discard only the target remains, so the committed temporary no longer exists under
    // its own name.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.jar"});
}

TEST(TemporaryFile, GoesWithItsObjectUnlessCommitted) {
    TempDir dir;
    std::error_code ec;
    fs::path left;
    {
        platform::TemporaryFile file = platform::TemporaryFile::create_beside(dir / "x", ec);
        ASSERT_FALSE(ec);
        left = file.path();
        EXPECT_TRUE(fs::exists(left));
    }
    // Leaving the scope without a commit removes the file.
    EXPECT_FALSE(fs::exists(left));
}

// What a writer that died left is removed; a file that a writer still holds, and
// files that are no temporary of the target, stay.
TEST(TemporaryFile, StaleTemporariesOfATargetAreRemoved) {
    TempDir dir;
    const fs::path target = dir / "lib.jar";
    // Stale here means the target name plus ".tmp" with no middle part, a number or 16 lowercase
    // hex digits. Kept are other suffixes, a letter or an uppercase hex middle, an empty part
    // between two dots, and the temporaries of other targets.
    const std::set<std::string> stale = {"lib.jar.tmp", "lib.jar.3.tmp", "lib.jar.0123456789abcdef.tmp"};
    const std::set<std::string> kept = {"lib.jar", "lib.jar.sha1", "lib.jar.x.tmp", "lib.jar.FEDCBA9876543210.tmp",
                                        "other.jar.tmp", "lib.jar..tmp"};
    for (const auto& name : stale) write_file(dir / name, "partial");
    for (const auto& name : kept) write_file(dir / name, "keep");
    std::error_code ec;
    // The held temporary is open and written while the cleanup runs; it must survive the cleanup
    // and still commit.
    platform::TemporaryFile held = platform::TemporaryFile::create_beside(target, ec);
    ASSERT_FALSE(ec);
    ASSERT_FALSE(held.write("in progress"));

    platform::remove_stale_temporaries(target);

    std::set<std::string> expected = kept;
    expected.insert(held.path().filename().string());
    EXPECT_EQ(names_in(dir.path()), expected);
    ASSERT_FALSE(held.commit(target));
    EXPECT_EQ(read_file(target), "in progress");
}

// One listing of a folder serves many targets: the stale temporaries of each named
// target go, those of other targets and every held file stay. A name can belong to
// two targets ("v.3.tmp" to "v.3" and to "v").
TEST(TemporaryFile, OneListingRemovesTheStaleTemporariesOfManyTargets) {
    TempDir dir;
    const std::set<std::string> stale = {"a.png.tmp", "a.png.0123456789abcdef.tmp", "b.ogg.7.tmp", "v.3.tmp",
                                         "v.3.fedcba9876543210.tmp"};
    const std::set<std::string> kept = {"a.png", "b.ogg", "c.txt.tmp", "c.txt.0123456789abcdef.tmp", "v.x.tmp",
                                        ".tmp", "a.png.tmp.tmp"};
    for (const auto& name : stale) write_file(dir / name, "partial");
    for (const auto& name : kept) write_file(dir / name, "keep");
    std::error_code ec;
    platform::TemporaryFile held = platform::TemporaryFile::create_beside(dir / "b.ogg", ec);
    ASSERT_FALSE(ec);

    // b.ogg's stale b.ogg.7.tmp goes while its held temporary stays. c.txt is not named, so its
    // temporaries stay.
    platform::remove_stale_temporaries_in(dir.path(), {"a.png", "b.ogg", "v.3"});

    std::set<std::string> expected = kept;
    expected.insert(held.path().filename().string());
    EXPECT_EQ(names_in(dir.path()), expected);

    // For target v, the middle part of "v.x.tmp" is a letter, so this pass removes nothing.
    platform::remove_stale_temporaries_in(dir.path(), {"v"});
    EXPECT_EQ(names_in(dir.path()), expected) << "v.x.tmp is no temporary of v";
    write_file(dir / "v.3.tmp", "partial");
    // Read as v plus the middle part 3, the rewritten v.3.tmp is stale for v, so the listing is
    // back to the expected set.
    platform::remove_stale_temporaries_in(dir.path(), {"v"});
    EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(FileLock, OneHolderAtATime) {
    TempDir dir;
    const fs::path path = dir / "pack.lock";
    std::error_code ec;
    {
        platform::FileLock first = platform::FileLock::try_lock(path, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(first.held());
        // A second try on a held lock gives no error code but is not held: being busy is not a
        // failure.
        platform::FileLock second = platform::FileLock::try_lock(path, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_FALSE(second.held());
    }
    // The first lock was released when it left its scope.
    platform::FileLock again = platform::FileLock::try_lock(path, ec);
    EXPECT_TRUE(again.held());

    // A lock file in a folder that does not exist fails with an error code and holds nothing.
    platform::FileLock nowhere = platform::FileLock::try_lock(dir / "missing" / "x.lock", ec);
    EXPECT_TRUE(ec);
    EXPECT_FALSE(nowhere.held());
}

}  // namespace
