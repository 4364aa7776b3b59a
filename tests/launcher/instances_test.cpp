// The local instance list, instance statuses and the deletion of an instance.

#include "version/instance_storage.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/logs.hpp"
#include "support/links.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_file.hpp"
#include "utils/app_dirs.hpp"

namespace {

namespace fs = std::filesystem;
namespace is = launcher::version::instance_storage;
namespace cv = launcher::version::complete_version_metadata;
using is::InstanceStatus;
using is::LocalInstance;
using shared::version::version_manifest::MetadataInfo;
using shared::version::version_manifest::VersionInfo;
using test_support::read_file;
using test_support::write_file;

// Builds a catalogue record with a placeholder url. Only the id, the optional display name and the
// sha1 vary between tests.
VersionInfo version(std::string id, std::optional<std::string> name = std::nullopt, std::string sha1 = "s") {
    return VersionInfo{.id = std::move(id), .url = "u", .sha1 = std::move(sha1), .name = std::move(name)};
}

// Waits, a bounded time, for the background removal of `path` to end.
bool gone_soon(const fs::path& path) {
    // Polls 1000 times at 10 ms intervals, about ten seconds in all. symlink_status makes a link
    // left at `path` count as still present, whatever it points to.
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    // The iterator yields names in no set order, so they are sorted to compare them with a fixed
    // list.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets fresh home, data and log folders. The instance list lives in data_, and the
// launcher log is written to logs_ and read back by log().
class Instances : public testing::Test {
protected:
    void SetUp() override {
        // Logging goes to a file in this test's own log folder, so log() holds only lines from
        // this test.
        shared::logs::init_logging(logs_ / "launcher.log");
        config_.data_dir = data_.path().string();
    }

    fs::path list_file() const { return data_ / "local_instances.json"; }
    std::string log() const { return read_file(logs_ / "launcher.log"); }
    // The launcher temporary directory is found through the data home set by data_home_, which
    // lies below home_.
    fs::path temp_dir() const { return launcher::utils::checked::launcher_temp_dir().value(); }

    test_support::TempDir home_;
    test_support::TempDir data_;
    test_support::TempDir logs_;
    // The launcher temporary directory lives below the user's data folder.
    test_support::ScopedDataHome data_home_{home_.path()};
    // A default configuration whose data_dir SetUp points at data_.
    launcher::config::runtime_config::Config config_;
};

// A missing list is no error: loading neither creates the file nor sets a catalogue, and only a
// save writes "[]".
TEST_F(Instances, NoFileGivesAnEmptyListAndTheFirstSaveWritesAnEmptyArray) {
    is::InstanceStorage storage = is::load_local_instances(config_);
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_FALSE(storage.remote_instances);
    EXPECT_FALSE(fs::exists(list_file()));
    is::save_local_instances(storage, config_);
    EXPECT_EQ(read_file(list_file()), "[]");
}

// The status is read from the {"UpToDate": null} object form but written as a plain string.
// Unknown keys at both levels are dropped, and absent optional keys are written as null or [].
TEST_F(Instances, EntriesAreWrittenCompactWithEveryKeyAndUnknownKeysDropped) {
    write_file(list_file(), R"( [ {"status": {"UpToDate": null}, "more": 1,
        "version_info": {"sha1": "s", "url": "u", "id": "1.20", "unknown": [1]}} ] )");
    is::InstanceStorage storage = is::load_local_instances(config_);
    ASSERT_EQ(storage.local_instances.size(), 1u);
    EXPECT_EQ(storage.local_instances[0], (LocalInstance{version("1.20"), InstanceStatus::UpToDate}));
    is::save_local_instances(storage, config_);
    EXPECT_EQ(read_file(list_file()),
              R"([{"version_info":{"id":"1.20","url":"u","sha1":"s","name":null,"inherits_from":[],)"
              R"("extra_metadata_url":null,"extra_metadata_sha1":null},"status":"UpToDate"}])");
    // A list that parsed is never set aside.
    EXPECT_FALSE(fs::exists(data_ / "local_instances.json.bad"));
}

TEST_F(Instances, UnreadableListLoadsEmptyAndIsKeptAsideAtTheNextSave) {
    // These cases are, in order: not JSON, an object instead of an array, text after the array, a
    // missing status, an unknown status, a missing sha1, and a duplicated key.
    const std::vector<std::string> broken = {
        "not json",
        R"({"version_info":{"id":"a","url":"u","sha1":"s"},"status":"Outdated"})",
        R"([] x)",
        R"([{"version_info":{"id":"a","url":"u","sha1":"s"}}])",
        R"([{"version_info":{"id":"a","url":"u","sha1":"s"},"status":"Deleted"}])",
        R"([{"version_info":{"id":"a","url":"u"},"status":"Outdated"}])",
        R"([{"version_info":{"id":"a","id":"b","url":"u","sha1":"s"},"status":"Outdated"}])",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        write_file(list_file(), text);
        // What this case logs: the open log file cannot be removed on Windows.
        const std::size_t logged_before = log().size();
        is::InstanceStorage storage = is::load_local_instances(config_);
        EXPECT_TRUE(storage.local_instances.empty());
        // A failed load leaves the file as it was and logs nothing. The warning waits for the
        // save.
        EXPECT_EQ(read_file(list_file()), text);
        EXPECT_EQ(log().substr(logged_before), "");

        // The first change saves. The save first moves the unreadable text to the .bad file, then
        // writes the new list.
        is::add_local_instance(storage, version("new"), config_);
        EXPECT_EQ(read_file(data_ / "local_instances.json.bad"), text);
        EXPECT_NE(log().find("WARN - Instance list", logged_before), std::string::npos) << log();
        auto saved = is::parse_local_instances(read_file(list_file()));
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(*saved, storage.local_instances);
        // Both files are cleared so that the next case starts from its own text alone.
        fs::remove(list_file());
        fs::remove(data_ / "local_instances.json.bad");
    }
}

// A list that is there but cannot be read (another user's, or held by another
// program) loads empty and is moved aside by the next save, never replaced.
TEST_F(Instances, AListThatCannotBeReadIsMovedAsideAndNeverReplaced) {
    is::InstanceStorage before;
    // Writes a valid list holding "kept", which must end up in the .bad file and not in the new
    // list.
    is::add_local_instance(before, version("kept"), config_);
    const std::string text = read_file(list_file());
    // Still unreadable at the save.
    const int outcome = test_support::while_unreadable(list_file(), [&](const std::function<void()>&) {
        is::InstanceStorage storage = is::load_local_instances(config_);
        if (!storage.local_instances.empty() || !storage.list_unread) return 1;
        is::add_local_instance(storage, version("new"), config_);
        is::add_local_instance(storage, version("newer"), config_);
        return storage.list_unread ? 2 : 0;
    });
    ASSERT_EQ(outcome, 0);
    EXPECT_EQ(read_file(data_ / "local_instances.json.bad"), text);
    EXPECT_EQ(is::load_local_instances(config_).local_instances.size(), 2U);
    EXPECT_NE(log().find("WARN - Instance list " + list_file().string() + " could not be read; it was moved to"),
              std::string::npos)
        << log();
    // Only one .bad file exists, so the second save did not set anything aside.
    EXPECT_EQ(names_in(data_.path()), (std::vector<std::string>{"local_instances.json", "local_instances.json.bad"}));
}

// A list that cannot be read while the window starts (held by another program for
// a moment) but reads again before the next change: its entries are taken in as
// if they had loaded, and the change and the save act on them; nothing is set aside.
TEST_F(Instances, AListThatReadsAgainAtTheNextChangeKeepsItsInstances) {
    is::InstanceStorage before;
    is::add_local_instance(before, version("kept"), config_);
    is::add_local_instance(before, version("synced"), config_);
    // read_again makes the file readable mid-lambda. mark_version_downloaded then rereads it,
    // merges "kept" and "synced", marks "synced", and clears both the flag and the notice.
    const int outcome = test_support::while_unreadable(list_file(), [&](const std::function<void()>& read_again) {
        is::InstanceStorage storage = is::load_local_instances(config_);
        if (!storage.local_instances.empty() || !storage.list_unread || !storage.notice) return 1;
        read_again();
        is::mark_version_downloaded(storage, "synced", config_);
        if (storage.list_unread || storage.notice) return 2;
        is::add_local_instance(storage, version("new"), config_);
        return 0;
    });
    ASSERT_EQ(outcome, 0);
    // The new entry is appended after the merged ones, with the Outdated status that
    // add_local_instance gives.
    EXPECT_EQ(is::load_local_instances(config_).local_instances,
              (std::vector<LocalInstance>{{version("kept"), InstanceStatus::Outdated},
                                          {version("synced"), InstanceStatus::UpToDate},
                                          {version("new"), InstanceStatus::Outdated}}));
    EXPECT_EQ(names_in(data_.path()), (std::vector<std::string>{"local_instances.json"}));
}

// The window is told from the load on that the list could not be read or parsed,
// and then where the save moved it; nothing is logged at the load.
TEST_F(Instances, AListThatDoesNotReadIsToldFromTheLoadOn) {
    using shared::json::FileNotice;
    // Truncated JSON, unreadable as a list.
    write_file(list_file(), "[{");
    is::InstanceStorage storage = is::load_local_instances(config_);
    EXPECT_EQ(storage.notice, (FileNotice{FileNotice::Kind::unreadable, list_file().string()}));
    EXPECT_EQ(log(), "");
    is::add_local_instance(storage, version("new"), config_);
    // After the save, the notice changes from naming the list to naming the .bad path that the
    // text was moved to.
    EXPECT_EQ(storage.notice, (FileNotice{FileNotice::Kind::moved_aside, list_file().string() + ".bad"}));
    // The saved list reads again, so a fresh load carries no notice.
    EXPECT_FALSE(is::load_local_instances(config_).notice);
}

TEST_F(Instances, EmptyNameIsTheDisplayName) {
    is::InstanceStorage storage;
    is::add_local_instance(storage, version("1.20", ""), config_);
    // An empty name still counts as the display name: lookup finds the entry by "", not by its id.
    EXPECT_TRUE(is::local_instance_status(storage, ""));
    EXPECT_FALSE(is::local_instance_status(storage, "1.20"));
}

// The catalogue has an entry named Pack. Every local entry of that name is dropped, and one entry
// built from the catalogue record is appended as UpToDate. "other" keeps its place.
TEST_F(Instances, MarkingACatalogueInstanceLeavesOneUpToDateEntryAtTheEnd) {
    is::InstanceStorage storage;
    storage.local_instances = {{version("a", "Pack", "old1"), InstanceStatus::Outdated},
                               {version("other"), InstanceStatus::Outdated},
                               {version("b", "Pack", "old2"), InstanceStatus::UpToDate}};
    storage.remote_instances = std::vector{version("c", "Pack", "new")};
    is::mark_version_downloaded(storage, "Pack", config_);
    ASSERT_EQ(storage.local_instances.size(), 2u);
    EXPECT_EQ(storage.local_instances[0].version_info.id, "other");
    EXPECT_EQ(storage.local_instances[1], (LocalInstance{version("c", "Pack", "new"), InstanceStatus::UpToDate}));
    // Marking saves the list at once, and the file matches the entries in memory.
    auto saved = is::parse_local_instances(read_file(list_file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, storage.local_instances);
}

// Mine is not in the catalogue, so only the first entry of that name changes, in place. The list
// is still saved.
TEST_F(Instances, MarkingALocalOnlyInstanceChangesTheFirstEntryInPlace) {
    is::InstanceStorage storage;
    storage.local_instances = {{version("a", "Mine"), InstanceStatus::Outdated},
                               {version("b", "Mine"), InstanceStatus::Outdated},
                               {version("z"), InstanceStatus::Outdated}};
    storage.remote_instances = std::vector{version("z", "Other")};
    is::mark_version_downloaded(storage, "Mine", config_);
    EXPECT_EQ(storage.local_instances[0].status, InstanceStatus::UpToDate);
    EXPECT_EQ(storage.local_instances[1].status, InstanceStatus::Outdated);
    EXPECT_TRUE(fs::exists(list_file()));
}

TEST_F(Instances, MarkingAnUnknownNameWarnsAndSavesNothing) {
    is::InstanceStorage storage;
    storage.local_instances = {{version("a"), InstanceStatus::Outdated}};
    // Name lookup is case-sensitive: "A" does not match "a". No entry changes, so nothing is
    // saved.
    is::mark_version_downloaded(storage, "A", config_);
    EXPECT_EQ(storage.local_instances[0].status, InstanceStatus::Outdated);
    EXPECT_FALSE(fs::exists(list_file()));
    EXPECT_EQ(log(), "WARN - Tried to mark non-existent version as downloaded: A\n");
}

TEST_F(Instances, StatusFollowsTheCatalogueEntry) {
    VersionInfo remote = version("pack", std::nullopt);
    remote.inherits_from = {MetadataInfo{"1.20", "u1", "s1"}, MetadataInfo{"fabric", "u2", "s2"}};
    is::InstanceStorage storage;
    storage.remote_instances = std::vector{remote};

    // With no local entry, a catalogue entry reads as Missing and carries the catalogue record.
    EXPECT_EQ(is::local_instance_status(storage, "pack"), (LocalInstance{remote, InstanceStatus::Missing}));
    is::mark_version_downloaded(storage, "pack", config_);
    EXPECT_EQ(is::local_instance_status(storage, "pack")->status, InstanceStatus::UpToDate);

    VersionInfo changed_sha = remote;
    changed_sha.sha1 = "other";
    VersionInfo reordered = remote;
    std::swap(reordered.inherits_from[0], reordered.inherits_from[1]);
    // Any difference from the stored record counts as Outdated, including a changed sha1 or the
    // same parents in another order.
    for (const VersionInfo& changed : {changed_sha, reordered}) {
        storage.remote_instances = std::vector{changed};
        const auto status = is::local_instance_status(storage, "pack");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, InstanceStatus::Outdated);
        EXPECT_EQ(status->version_info, changed);  // the catalogue's record is the one to use
    }
    // A name added to the catalogue entry makes it another instance: the old name is
    // known locally only and keeps its stored status.
    VersionInfo named = remote;
    named.name = "pack";
    storage.remote_instances = std::vector{named};
    EXPECT_EQ(is::local_instance_status(storage, "pack")->status, InstanceStatus::Outdated);

    // With no catalogue, the stored status is reported as saved. A name known nowhere gives no
    // result.
    storage.remote_instances.reset();
    EXPECT_EQ(is::local_instance_status(storage, "pack")->status, InstanceStatus::UpToDate);
    EXPECT_FALSE(is::local_instance_status(storage, "unknown"));
}

TEST_F(Instances, SelectedInstanceIsLookedUpByItsExactName) {
    is::InstanceMetadataMap map;
    // The result is null for an empty map, for no selection, and for a name that differs only in
    // case. It is the map's own pointer on an exact match.
    EXPECT_EQ(is::find_selected_instance(map, config_), nullptr);
    auto metadata = std::make_shared<const cv::CompleteVersionMetadata>(cv::CompleteVersionMetadata{"Pack", {}, {}});
    map.emplace("Pack", metadata);
    EXPECT_EQ(is::find_selected_instance(map, config_), nullptr);
    config_.selected_instance_name = "pack";
    EXPECT_EQ(is::find_selected_instance(map, config_), nullptr);
    config_.selected_instance_name = "Pack";
    EXPECT_EQ(is::find_selected_instance(map, config_), metadata);
}

TEST_F(Instances, DeletingAnUnknownNameChangesNothing) {
    is::InstanceStorage storage;
    storage.local_instances = {{version("Foo"), InstanceStatus::UpToDate}};
    storage.remote_instances = std::vector{version("foo")};
    // "foo" matches only the catalogue, not the local "Foo". The list is not saved, and no
    // directory is made or moved.
    is::delete_local_instance(storage, config_, "foo");
    EXPECT_EQ(storage.local_instances.size(), 1u);
    EXPECT_FALSE(fs::exists(list_file()));
    EXPECT_FALSE(fs::exists(data_ / "instances" / "foo"));
}

TEST_F(Instances, DeletingAnOutdatedInstanceKeepsItsFiles) {
    write_file(data_ / "instances" / "Foo" / "saves" / "world.dat", "world");
    is::InstanceStorage storage;
    storage.local_instances = {{version("Foo"), InstanceStatus::Outdated}, {version("Bar"), InstanceStatus::Outdated}};
    // An Outdated entry leaves the list, which is saved, but the instance's files stay where they
    // are.
    is::delete_local_instance(storage, config_, "Foo");
    ASSERT_EQ(storage.local_instances.size(), 1u);
    EXPECT_EQ(read_file(data_ / "instances" / "Foo" / "saves" / "world.dat"), "world");
    auto saved = is::parse_local_instances(read_file(list_file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, storage.local_instances);
}

// The directory moves into the temporary directory under the name plus the first free "_N". Here
// Foo_0 is a file and Foo_1 a directory, so it becomes Foo_2. It is then removed in the
// background.
TEST_F(Instances, DeletingMovesTheDirectoryPastTakenNamesAndRemovesIt) {
    write_file(data_ / "instances" / "Foo" / "mods" / "a.jar", "jar");
    // Where links can be made, one to a folder outside is among the instance's files.
    test_support::make_link_where_possible(home_.path(), data_ / "instances" / "Foo" / "link", true);
    write_file(home_ / "keep.txt", "kept");
    write_file(temp_dir() / "Foo_0", "a file");
    write_file(temp_dir() / "Foo_1" / "x", "a directory");

    is::InstanceStorage storage;
    // The first entry of the name decides; both leave the list.
    storage.local_instances = {{version("a", "Foo"), InstanceStatus::UpToDate},
                               {version("b", "Foo"), InstanceStatus::Outdated}};
    is::delete_local_instance(storage, config_, "Foo");
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_EQ(read_file(list_file()), "[]");
    EXPECT_FALSE(fs::exists(data_ / "instances" / "Foo"));
    // The removal runs in the background, so its end is polled.
    ASSERT_TRUE(gone_soon(temp_dir() / "Foo_2"));
    // The existing Foo_0 and Foo_1 are untouched.
    EXPECT_EQ(names_in(temp_dir()), (std::vector<std::string>{"Foo_0", "Foo_1"}));
    EXPECT_EQ(read_file(home_ / "keep.txt"), "kept");  // the link was removed, not followed
}

// With no instance directory, the instances folder is created, and an empty Foo_0 appears in the
// temporary directory and is removed.
TEST_F(Instances, DeletingAnInstanceWithoutDirectoryMovesAnEmptyOne) {
    is::InstanceStorage storage;
    storage.local_instances = {{version("Foo"), InstanceStatus::UpToDate}};
    is::delete_local_instance(storage, config_, "Foo");
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_TRUE(fs::is_directory(data_ / "instances"));
    EXPECT_TRUE(names_in(data_ / "instances").empty());
    EXPECT_TRUE(gone_soon(temp_dir() / "Foo_0"));
}

// ".." would name the data folder itself and "" the instances folder. Both entries leave the list,
// but no directory is moved or removed.
TEST_F(Instances, NamesThatAreNoPlainNameTouchNoDirectory) {
    fs::create_directories(data_ / "instances");
    write_file(data_ / "keep.txt", "kept");
    is::InstanceStorage storage;
    storage.local_instances = {
        {version("a", ".."), InstanceStatus::UpToDate}, {version("b", ""), InstanceStatus::UpToDate}};
    is::delete_local_instance(storage, config_, "..");
    is::delete_local_instance(storage, config_, "");
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_EQ(read_file(list_file()), "[]");
    EXPECT_EQ(read_file(data_ / "keep.txt"), "kept");
    EXPECT_TRUE(names_in(data_ / "instances").empty());
    EXPECT_TRUE(names_in(temp_dir()).empty());
}

TEST_F(Instances, FailedMoveIsLoggedAndTheEntryStillGoes) {
    // A name that fits the file system but leaves no room for the "_0" suffix.
    const std::string name(254, 'n');
    write_file(data_ / "instances" / name / "options.txt", "opts");
    is::InstanceStorage storage;
    storage.local_instances = {{version("a", name), InstanceStatus::UpToDate}};
    // The 254 characters plus "_0" make 257, which is past a 255-byte name limit. The move fails,
    // its error is the first thing logged, the entry still leaves the list, and the files stay in
    // place.
    is::delete_local_instance(storage, config_, name);
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_EQ(read_file(list_file()), "[]");
    EXPECT_EQ(read_file(data_ / "instances" / name / "options.txt"), "opts");
    EXPECT_EQ(log().rfind("ERROR - Error moving instance directory:\n", 0), 0u) << log();
}

// What deletions left when their removal was cut short (the launcher closed in the
// middle) goes at the next start: the directories of the temporary directory that a
// deletion names, and the marked ones beside the instances. Folders of other
// names, files, and a hidden folder without the marker (an instance may bear such a
// name) stay.
TEST_F(Instances, TheNextStartRemovesWhatACutShortDeletionLeft) {
    // Directories named like a deletion, with a "_N" suffix, go even under non-ASCII names. A file
    // and a folder without the suffix stay.
    write_file(temp_dir() / "Foo_0" / "mods" / "a.jar", "jar");
    write_file(temp_dir() / shared::paths::utf8_path("Ωμέγα ★_12") / "saves" / "world.dat", "world");
    write_file(temp_dir() / "new_launcher.exe", "kept");
    write_file(temp_dir() / "Foo" / "x", "kept");
    const fs::path instances = data_ / "instances";
    // Set aside as a deletion does when the temporary directory lies on another device.
    write_file(instances / "Bar" / "config" / "x.toml", "x");
    // .Bar_0 is taken but has no marker, so the move picks .Bar_1 and .Bar_0 must survive the
    // cleanup.
    fs::create_directories(instances / ".Bar_0");
    const auto aside = is::move_beside_for_removal(instances / "Bar", "Bar");
    ASSERT_TRUE(aside) << aside.error().message();
    ASSERT_EQ(*aside, instances / ".Bar_1");
    write_file(instances / ".Baz_0" / "options.txt", "kept");
    // A new Bar appears after the move. Being a live instance, it must stay.
    write_file(instances / "Bar" / "options.txt", "kept");
    write_file(instances / ".Qux_2", "kept");

    is::remove_deletion_leftovers(config_);
    EXPECT_TRUE(gone_soon(temp_dir() / "Foo_0"));
    EXPECT_TRUE(gone_soon(temp_dir() / shared::paths::utf8_path("Ωμέγα ★_12")));
    EXPECT_TRUE(gone_soon(instances / ".Bar_1"));
    EXPECT_EQ(names_in(temp_dir()), (std::vector<std::string>{"Foo", "new_launcher.exe"}));
    EXPECT_EQ(names_in(instances), (std::vector<std::string>{".Bar_0", ".Baz_0", ".Qux_2", "Bar"}));
    // Cleaning up must not log any error.
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}

TEST_F(Instances, DirectoryOnAnotherDeviceIsRemovedBesideItself) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a second volume, which the Wine prefix of the tests does not have";
#else
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/dev/shm/almaroq-instances-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no second file system";
    const fs::path other(pattern);
    struct stat a {}, b {};
    // Equal st_dev values mean the same file system, where a plain move would work and this path
    // would not be exercised. The folder is removed before skipping.
    if (::stat(other.c_str(), &a) != 0 || ::stat(home_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same device";
    }
    // Only the data folder moves to the other device. The temporary directory stays below home_.
    config_.data_dir = other.string();
    write_file(other / "instances" / "Foo" / "mods" / "a.jar", "jar");
    is::InstanceStorage storage;
    storage.local_instances = {{version("Foo"), InstanceStatus::UpToDate}};
    is::delete_local_instance(storage, config_, "Foo");
    EXPECT_TRUE(storage.local_instances.empty());
    EXPECT_FALSE(fs::exists(other / "instances" / "Foo"));
    // The directory is renamed beside itself as .Foo_0 and removed there. The temporary directory
    // on the other device is never used.
    EXPECT_TRUE(gone_soon(other / "instances" / ".Foo_0"));
    EXPECT_TRUE(names_in(other / "instances").empty());
    EXPECT_TRUE(names_in(temp_dir()).empty());
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
    // This folder is not a TempDir, so the test removes it itself.
    fs::remove_all(other);
#endif
}

}  // namespace
