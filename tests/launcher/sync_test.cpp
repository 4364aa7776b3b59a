/*
 * Checks the job that fills an instance from its version documents, first as a whole through
 * sync_instance_files and then part by part: the check list, library entries and their check
 * files, extra-file sets with their markers, and the unpacking of natives. InstanceSync builds one
 * small version document and its extra metadata in SetUp, serves every file's bytes from a
 * loopback server and hands them to the job through run(). file_requests() counts what the server
 * saw, so a test can compare the counts of one run with those of the next. Reporters passed to
 * run() record or probe what the job does between its phases. The later fixtures skip the server's
 * files and call one part at a time on temporary folders.
 */
#include "version/sync.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_lock.hpp"
#include "platform/temporary_file.hpp"
#include "shared/lang.hpp"
#include "shared/paths.hpp"
#include "shared/progress.hpp"
#include "support/archive.hpp"
#include "support/http_server.hpp"
#include "support/links.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace vm = shared::version::version_metadata;
namespace am = shared::version::asset_metadata;
namespace ev = shared::version::extra_version_metadata;
namespace sync = launcher::version::sync;
using launcher::version::complete_version_metadata::CompleteVersionMetadata;
using test_support::build_archive;
using test_support::dir_entry;
using test_support::HttpServer;
using test_support::link_entry;
using test_support::paths_below;
using test_support::read_file;
using test_support::Reply;
using test_support::sha1_hex;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

// Targets for the job: the first field is the key looked up in a library's natives map ("linux",
// "windows"), which picks the classifier whose jar is fetched and unpacked.
const platform::GamePlatform LINUX{"linux", "x86_64"};
const platform::GamePlatform WINDOWS{"windows", "x86_64"};

// Records what the job tells its reporter.
class RecordingProgress final : public shared::ProgressReporter {
public:
    // Only the message's name is kept, so the expected event lists compare names such as
    // "CheckingFiles" and leave out any arguments the message carries.
    void set_message(const shared::LangMessage& message) override {
        add("message " + std::string(message.name()));
    }
    void set_total(std::uint64_t n) override { add("total " + std::to_string(n)); }
    void inc(std::uint64_t n) override { add("inc " + std::to_string(n)); }
    void finish() override { add("finish"); }
    void reset() override { add("reset"); }
    // The label's value is dropped; the event only shows that a label was set.
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override { add("unit"); }

    // The copy is taken under the same lock that add() takes, so a test that reads while the job
    // is still reporting gets a whole vector and never one being grown.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void add(std::string event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Mutable so that the const events() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The entry's hash is that of the bytes the server sends for it, so the job's SHA-1 check passes
// only when it receives exactly these bytes.
vm::Download download_of(const HttpServer& server, std::string_view path, std::string_view content) {
    return vm::Download{.sha1 = sha1_hex(content), .url = server.url(path)};
}

// A small instance served by a loopback server: a game jar, three libraries (one
// with a natives jar for Linux and Windows, one fetched from its repository by its
// Maven path without hash), an asset index of three objects (two sharing a hash),
// the authlib-injector jar and two extra-file sets.
class InstanceSync : public ::testing::Test {
protected:
    // Each file is served first and then described in the metadata by the same server's URL and
    // the digest of the same string, so metadata and server always agree.
    void SetUp() override {
        serve("/client.jar", client_jar_);
        serve("/lib/alpha.jar", alpha_jar_);
        serve("/lib/natives-linux.jar", natives_jar_);
        serve("/lib/natives-windows.jar", windows_natives_jar_);
        serve("/maven/com/example/plain/1.0/plain-1.0.jar", plain_jar_);
        serve("/authlib.jar", authlib_jar_);
        // Asset objects are served in the layout the job asks for below assets_url: a hash
        // beginning "ab" is fetched from /assets/ab/<hash>.
        serve("/assets/" + hash1_.substr(0, 2) + "/" + hash1_, asset1_);
        serve("/assets/" + hash2_.substr(0, 2) + "/" + hash2_, asset2_);
        serve("/index.json", index_);
        serve("/files/options.txt", options_txt_);
        serve("/files/a.jar", mod_jar_);

        vm::VersionMetadata doc;
        doc.id = "test-1.0";
        doc.main_class = "Main";
        doc.downloads = vm::Downloads{.client = download_of(server_, "/client.jar", client_jar_)};
        // The index id names the file the index is kept in: the first test reads this one back
        // from assets/indexes/5.json.
        doc.asset_index =
            am::AssetIndex{.id = "5", .sha1 = sha1_hex(index_), .url = server_.url("/index.json")};

        vm::Library alpha{.name = "com.example:alpha:1.0"};
        alpha.downloads =
            vm::LibraryDownloads{.artifact = download_of(server_, "/lib/alpha.jar", alpha_jar_)};
        // No artifact, only classifiers: the natives map turns the target's system into the
        // classifier key, so LINUX takes natives-linux and WINDOWS natives-windows, and the other
        // jar is never asked for.
        vm::Library natives{.name = "com.example:natives:1.0"};
        natives.natives =
            std::map<std::string, std::string>{{"linux", "natives-linux"}, {"windows", "natives-windows"}};
        natives.downloads = vm::LibraryDownloads{
            .artifact = std::nullopt,
            .classifiers = std::map<std::string, vm::Download>{
                {"natives-linux", download_of(server_, "/lib/natives-linux.jar", natives_jar_)},
                {"natives-windows", download_of(server_, "/lib/natives-windows.jar", windows_natives_jar_)},
            }};
        // No downloads at all, only a repository URL: the job derives the path
        // /maven/com/example/plain/1.0/plain-1.0.jar from the name and, lacking a hash, may ask
        // for a .sha1 check file beside it.
        vm::Library plain{.name = "com.example:plain:1.0"};
        plain.url = server_.url("/maven/");
        doc.libraries = {alpha, natives, plain};

        ev::ExtraVersionMetadata extra;
        // Two sets that behave differently: config (no overwrite, no removal) is a plain set that
        // gets a .download_complete marker after a good run; mods (overwrite and removal of
        // unlisted files) never gets one.
        extra.include = {
            ev::Include{.path = "config",
                        .overwrite = false,
                        .delete_extra = false,
                        .recursive = false,
                        .objects = {{"config/options.txt", sha1_hex(options_txt_),
                                     server_.url("/files/options.txt")}}},
            ev::Include{.path = "mods",
                        .overwrite = true,
                        .delete_extra = true,
                        .recursive = false,
                        .objects = {{"mods/a.jar", sha1_hex(mod_jar_), server_.url("/files/a.jar")}}},
        };
        // The instance name names both the folder instances/Test Instance and the lock file
        // versions_extra/Test Instance.lock.
        metadata_.instance_name = "Test Instance";
        metadata_.version_chain = {doc};
        metadata_.extra_metadata = extra;

        options_.target = LINUX;
        options_.assets_url = server_.url("/assets");
        options_.authlib_injector_url = server_.url("/authlib.jar");
        options_.authlib_injector_sha1 = sha1_hex(authlib_jar_);
        // Generous enough for a loopback server; AStalledFileIsFetchedAgain lowers it to 200 ms to
        // make a stall end quickly.
        options_.download.chunk_timeout = 2000ms;
    }

    void serve(const std::string& path, std::string content) {
        server_.on(path, Reply::ok(std::move(content)));
    }

    // No reporter by default, and a default stop token, which can never be stopped; tests pass
    // their own to watch progress or to cancel.
    shared::Status run(bool force = false, std::shared_ptr<shared::ProgressReporter> reporter = nullptr,
                       std::stop_token stop = {}) {
        return sync::sync_instance_files(data_, assets_, std::move(reporter), metadata_, force, stop,
                                         options_);
    }

    // Requests per path of the files (check files and the index left out).
    std::map<std::string, std::size_t> file_requests() const {
        // Check files (.sha1) and the index are left out so that the counts cover just the nine
        // files a first run fetches, each once.
        std::map<std::string, std::size_t> counts;
        for (const auto& request : server_.requests()) {
            if (request.path.ends_with(".sha1") || request.path == "/index.json") continue;
            ++counts[request.path];
        }
        return counts;
    }

    fs::path libraries() const { return data_ / "libraries"; }
    fs::path alpha_path() const { return libraries() / "com/example/alpha/1.0/alpha-1.0.jar"; }
    fs::path plain_path() const { return libraries() / "com/example/plain/1.0/plain-1.0.jar"; }
    // The natives jar lands in a folder named after its classifier, under the file name its URL
    // ends in: here natives-linux/natives-linux.jar.
    fs::path natives_jar_path() const {
        return libraries() / "com/example/natives/1.0/natives-linux/natives-linux.jar";
    }
    // Unpacked natives go to a folder per version id, test-1.0 here, not per instance.
    fs::path natives_dir() const { return data_ / "natives" / "test-1.0"; }
    fs::path instance() const { return data_ / "instances" / "Test Instance"; }
    // Objects are kept under the first two hex digits of their hash, as they are served.
    fs::path object_path(const std::string& hash) const {
        return assets_ / "objects" / hash.substr(0, 2) / hash;
    }

    // Members are built in the order declared: data_ and assets_ read tmp_, hash1_ reads asset1_,
    // and index_ reads both hashes, so each must stay declared after what it uses.
    HttpServer server_;
    TempDir tmp_;
    fs::path data_ = tmp_ / "data";
    fs::path assets_ = tmp_ / "assets";

    std::string client_jar_ = "client jar";
    std::string alpha_jar_ = "alpha library";
    std::string plain_jar_ = "plain library";
    std::string authlib_jar_ = "authlib-injector";
    // Four entries, among them a directory and a file inside it, and a META-INF manifest that the
    // first test expects unpacked like any other entry.
    std::string natives_jar_ = build_archive("zip", {{"liblwjgl.so", "native code"},
                                                     {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                                     dir_entry("sub/"),
                                                     {"sub/a.so", "nested"}});
    std::string windows_natives_jar_ = build_archive("zip", {{"windows.dll", "dll"}});
    std::string asset1_ = "asset one";
    std::string asset2_ = "asset two";
    std::string hash1_ = sha1_hex(asset1_);
    std::string hash2_ = sha1_hex(asset2_);
    // Three names over two hashes: a/one and c/dup share hash1_, so only two objects are fetched;
    // b/two carries no size, a/one the size 9 of "asset one".
    std::string index_ = R"({"objects": {"a/one": {"hash": ")" + hash1_ +
                         R"(", "size": 9}, "b/two": {"hash": ")" + hash2_ + R"("}, "c/dup": {"hash": ")" +
                         hash1_ + R"("}}})";
    std::string options_txt_ = "fov:70";
    std::string mod_jar_ = "a mod";

    CompleteVersionMetadata metadata_;
    sync::SyncOptions options_;
};

// ---- the whole job ----

TEST_F(InstanceSync, FirstSyncFetchesEverythingAndUnpacksTheNatives) {
    // The recorder is shared with the job, which keeps a reference while it runs; events() is read
    // only after run() has returned.
    auto progress = std::make_shared<RecordingProgress>();
    const auto status = run(false, progress);
    ASSERT_TRUE(status) << status.error().detailed();

    // The game jar is stored as versions/<id>/<id>.jar.
    EXPECT_EQ(read_file(data_ / "versions/test-1.0/test-1.0.jar"), client_jar_);
    EXPECT_EQ(read_file(alpha_path()), alpha_jar_);
    EXPECT_EQ(read_file(plain_path()), plain_jar_);
    EXPECT_EQ(read_file(natives_jar_path()), natives_jar_);
    EXPECT_EQ(read_file(libraries() / "authlib-injector.jar"), authlib_jar_);
    EXPECT_EQ(read_file(assets_ / "indexes/5.json"), index_);
    EXPECT_EQ(read_file(object_path(hash1_)), asset1_);
    EXPECT_EQ(read_file(object_path(hash2_)), asset2_);
    EXPECT_EQ(read_file(instance() / "config/options.txt"), options_txt_);
    EXPECT_EQ(read_file(instance() / "mods/a.jar"), mod_jar_);

    // Every entry of the Linux jar, nested ones and the manifest too, is unpacked; windows.dll is
    // absent because the Windows jar was never fetched.
    EXPECT_EQ(read_file(natives_dir() / "liblwjgl.so"), "native code");
    EXPECT_EQ(read_file(natives_dir() / "META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\n");
    EXPECT_EQ(read_file(natives_dir() / "sub/a.so"), "nested");
    EXPECT_FALSE(fs::exists(natives_dir() / "windows.dll"));

    // The marker is an empty file and goes only into the plain config set; mods, which is
    // overwritten and cleaned, gets none.
    EXPECT_TRUE(fs::exists(instance() / "config/.download_complete"));
    EXPECT_EQ(fs::file_size(instance() / "config/.download_complete"), 0u);
    EXPECT_FALSE(fs::exists(instance() / "mods/.download_complete"));

    // Every file once; the shared asset hash once; no Windows natives.
    for (const auto& [path, count] : file_requests()) EXPECT_EQ(count, 1u) << path;
    // Nine distinct paths: client, three libraries, authlib-injector, two asset objects and two
    // extra files.
    EXPECT_EQ(file_requests().size(), 9u);
    EXPECT_EQ(server_.count("/lib/natives-windows.jar"), 0u);
    EXPECT_EQ(server_.count("/index.json"), 1u);

    // Nothing existed, so nothing was hashed: 0 to check, then 9 to fetch.
    const auto events = progress->events();
    // Each fetched file counts one "inc 1" whatever its size, so the nine files give nine
    // increments after "total 9".
    std::vector<std::string> expected{"message CheckingFiles", "total 0", "finish",
                                      "message DownloadingFiles", "total 9"};
    for (int i = 0; i < 9; ++i) expected.push_back("inc 1");
    EXPECT_EQ(events, expected);
}

// ---- one launcher at a time ----

// Asks for the instance's lock whenever the job reports, and remembers whether it
// was free.
class LockProbe final : public shared::ProgressReporter {
public:
    // The probe tries the lock from the job's own reporter calls, that is, while the job runs.
    explicit LockProbe(fs::path path) : path_(std::move(path)) {}
    void set_message(const shared::LangMessage&) override {
        std::error_code ec;
        // The lock try_lock returns is a temporary and is released at the end of this statement,
        // so a free lock is never kept from the job.
        if (platform::FileLock::try_lock(path_, ec).held()) ++free_;
        ++asked_;
    }
    void set_total(std::uint64_t) override {}
    void inc(std::uint64_t) override {}
    void finish() override {}
    void reset() override {}
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}
    int asked_ = 0;
    int free_ = 0;

private:
    fs::path path_;
};

class InstanceLock : public InstanceSync {
protected:
    // The lock lives beside the version data, not in the instance folder, so it can be taken
    // before that folder is made.
    fs::path lock_path() const { return data_ / "versions_extra" / "Test Instance.lock"; }

    // The parent folder is made here because nothing else has made it before the job runs; the
    // held lock is moved out to the caller.
    platform::FileLock hold() {
        fs::create_directories(lock_path().parent_path());
        std::error_code ec;
        platform::FileLock lock = platform::FileLock::try_lock(lock_path(), ec);
        EXPECT_TRUE(lock.held()) << ec.message();
        return lock;
    }
};

// Two questions, one per set_message call (checking, then downloading, as the first test records),
// and the lock was busy both times.
TEST_F(InstanceLock, IsHeldWhileTheJobRuns) {
    auto probe = std::make_shared<LockProbe>(lock_path());
    ASSERT_TRUE(run(false, probe));
    EXPECT_EQ(probe->asked_, 2);
    EXPECT_EQ(probe->free_, 0);
    std::error_code ec;
    // Free again once the job has returned: the job gives the lock up when it ends.
    EXPECT_TRUE(platform::FileLock::try_lock(lock_path(), ec).held());
}

// The lock is held first, so the job has to wait; the optional lets the wait callback release it
// as another launcher finishing would.
TEST_F(InstanceLock, ASecondLauncherWaitsUntilTheFirstIsDone) {
    std::optional<platform::FileLock> other = hold();
    int waits = 0;
    std::size_t requests_while_waiting = 0;
    // The job calls wait_for_lock when the lock is busy and tries again after it returns; one call
    // suffices because this callback frees the lock.
    options_.wait_for_lock = [&](std::stop_token) {
        ++waits;
        requests_while_waiting = server_.requests().size();
        other.reset();  // the other launcher ends its job
    };
    const auto status = run();
    ASSERT_TRUE(status) << status.error().detailed();
    EXPECT_EQ(waits, 1);
    // No request had been made when the wait began: the job takes the lock before any network
    // work.
    EXPECT_EQ(requests_while_waiting, 0u);
    EXPECT_EQ(read_file(instance() / "mods/a.jar"), mod_jar_);
}

// The wait is the only place the stop comes from, so a cancelled result shows that the job looks
// at the token after waiting.
TEST_F(InstanceLock, AStoppedWaitEndsTheJobWithoutWork) {
    const platform::FileLock other = hold();
    std::stop_source stop;
    options_.wait_for_lock = [&](std::stop_token) { stop.request_stop(); };
    const auto status = run(false, nullptr, stop.get_token());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), shared::cancelled_error().message());
    EXPECT_TRUE(server_.requests().empty());
    // Not even the instance folder is made while the lock is still someone else's.
    EXPECT_FALSE(fs::exists(instance()));
}

// Removing one unpacked file shows that unpacking runs on every sync, even when nothing is
// downloaded.
TEST_F(InstanceSync, SecondSyncFetchesNothingAndUnpacksAgain) {
    ASSERT_TRUE(run());
    const auto before = file_requests();
    fs::remove(natives_dir() / "liblwjgl.so");

    auto progress = std::make_shared<RecordingProgress>();
    const auto status = run(false, progress);
    ASSERT_TRUE(status) << status.error().detailed();

    EXPECT_EQ(file_requests(), before);
    EXPECT_EQ(server_.count("/index.json"), 1u);
    // The library without hash whose file exists asks for its check file (absent here).
    EXPECT_EQ(server_.count("/maven/com/example/plain/1.0/plain-1.0.jar.sha1"), 1u);
    EXPECT_EQ(read_file(natives_dir() / "liblwjgl.so"), "native code");
    const auto events = progress->events();
    ASSERT_GE(events.size(), 2u);
    // The download phase reports a total of zero and then nothing more, since no file is fetched.
    EXPECT_EQ(events.back(), "total 0");
    EXPECT_EQ(events[events.size() - 2], "message DownloadingFiles");
}

// Only files with a known hash are compared on a plain sync; the plain library and the asset
// object, damaged here too, are left as they are.
TEST_F(InstanceSync, ADamagedLibraryIsTheOnlyFileFetchedAgain) {
    ASSERT_TRUE(run());
    write_file(alpha_path(), "damaged");
    write_file(plain_path(), "damaged too, but without a hash");  // never compared
    write_file(object_path(hash2_), "damaged asset");             // not compared without force
    const auto before = file_requests();

    ASSERT_TRUE(run());
    auto after = file_requests();
    EXPECT_EQ(after["/lib/alpha.jar"], 2u);
    // The one extra fetch is taken out so that all other counts can be compared with the first
    // run's in one step.
    after["/lib/alpha.jar"] = 1;
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_file(alpha_path()), alpha_jar_);
    EXPECT_EQ(read_file(plain_path()), "damaged too, but without a hash");
    EXPECT_EQ(read_file(object_path(hash2_)), "damaged asset");
}

// A file renamed into place before its bytes reached the disk is empty or cut
// short after a power cut: an asset object whose size differs from the index's is
// fetched again without "Overwrite optional files", and only that one.
TEST_F(InstanceSync, AnEmptyAndAShortAssetObjectAreFetchedAgain) {
    // A third object, served like the others, gives a file of the right size that must not be
    // fetched again.
    const std::string three = "asset three";
    const std::string hash3 = sha1_hex(three);
    serve("/assets/" + hash3.substr(0, 2) + "/" + hash3, three);
    // Every object now carries a size: 9 for "asset one" and "asset two", 11 for "asset three".
    index_ = fmt::format(R"({{"objects": {{"a/one": {{"hash": "{}", "size": 9}}, "b/two": {{"hash": "{}", "size": 9}},
                              "c/three": {{"hash": "{}", "size": 11}}}}}})",
                         hash1_, hash2_, hash3);
    serve("/index.json", index_);
    // The index is checked by its digest, so the metadata must name the digest of the new index
    // body or the index itself would fail its check.
    metadata_.version_chain.front().asset_index->sha1 = sha1_hex(index_);
    ASSERT_TRUE(run());
    // An empty file (0 bytes against 9) and a short one ("asset", 5 against 9) both differ from
    // the index's size.
    write_file(object_path(hash1_), "");
    write_file(object_path(hash2_), "asset");
    const auto before = file_requests();

    const auto status = run();
    ASSERT_TRUE(status) << status.error().detailed();
    auto after = file_requests();
    for (const std::string& hash : {hash1_, hash2_}) {
        const std::string path = "/assets/" + hash.substr(0, 2) + "/" + hash;
        // Each damaged object is fetched exactly once more; setting the count back lets the rest
        // be compared with the first run's counts.
        EXPECT_EQ(after[path], before.at(path) + 1) << path;
        after[path] = before.at(path);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_file(object_path(hash1_)), asset1_);
    EXPECT_EQ(read_file(object_path(hash2_)), asset2_);
    EXPECT_EQ(read_file(object_path(hash3)), three);
}

// The object's name is its digest: a body of the right length but wrong bytes is
// no success and leaves nothing in place.
TEST_F(InstanceSync, AnAssetObjectWithWrongBytesFailsTheSync) {
    // Same length as the real body, only the last byte changed to "X", so the size check alone
    // would pass.
    std::string wrong = asset2_;
    wrong.back() = 'X';
    serve("/assets/" + hash2_.substr(0, 2) + "/" + hash2_, wrong);
    const auto status = run();
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().detailed().find("SHA-1 mismatch"), std::string::npos) << status.error().detailed();
    // Neither the object nor a temporary file of its download is left: the folder is empty or was
    // never made.
    EXPECT_FALSE(fs::exists(object_path(hash2_)));
    if (fs::exists(object_path(hash2_).parent_path())) {
        EXPECT_TRUE(fs::is_empty(object_path(hash2_).parent_path()));
    }
}

// With force, a set that is not overwritten on a plain sync is rewritten and cleared of unlisted
// files, and asset objects are verified by their hash.
TEST_F(InstanceSync, ForcedSyncChecksAssetObjectsAndExtraFiles) {
    ASSERT_TRUE(run());
    write_file(object_path(hash2_), "damaged asset");
    write_file(instance() / "config/options.txt", "edited by the player");
    write_file(instance() / "config/extra.txt", "not listed");

    ASSERT_TRUE(run(true));
    EXPECT_EQ(read_file(object_path(hash2_)), asset2_);
    EXPECT_EQ(read_file(instance() / "config/options.txt"), options_txt_);
    EXPECT_FALSE(fs::exists(instance() / "config/extra.txt"));
    // The marker is written again after the forced run has cleared the folder.
    EXPECT_TRUE(fs::exists(instance() / "config/.download_complete"));
}

// The first request is held and never answered; the second, after the client gives up, is answered
// normally.
TEST_F(InstanceSync, AStalledFileIsFetchedAgain) {
    Reply stall = Reply::ok(alpha_jar_);
    stall.hold_for_gate = true;  // never answered: the client gives up after 200 ms
    server_.on("/lib/alpha.jar", std::vector<Reply>{stall, Reply::ok(alpha_jar_)});
    options_.download.chunk_timeout = 200ms;

    const auto status = run();
    ASSERT_TRUE(status) << status.error().detailed();
    EXPECT_EQ(server_.count("/lib/alpha.jar"), 2u);
    EXPECT_EQ(read_file(alpha_path()), alpha_jar_);
    // No temporary file of the abandoned first download stays beside the library.
    for (const auto& entry : fs::directory_iterator(alpha_path().parent_path()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

// A server error on one library fails the whole job with that HTTP status.
TEST_F(InstanceSync, AFailedDownloadLeavesNoMarkersAndUnpacksNothing) {
    server_.on("/lib/alpha.jar", Reply::status_only(500));
    const auto status = run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().http_status(), 500);
    EXPECT_FALSE(fs::exists(alpha_path()));
    // The natives folder exists but stays empty: unpacking comes only after every download has
    // succeeded.
    EXPECT_TRUE(fs::is_empty(natives_dir()));
    EXPECT_FALSE(fs::exists(instance() / "config/.download_complete"));
}

TEST_F(InstanceSync, ACheckFileWithALineBreakKeepsTheInstanceUpToDate) {
    // Repositories write the digest with a line break after it. Taken as it stands it
    // would never match, and the download check would then fail every later sync.
    server_.on("/maven/com/example/plain/1.0/plain-1.0.jar.sha1", Reply::ok(sha1_hex(plain_jar_) + "\n"));
    // The damaged file makes the first run compare it with the check file's digest and fetch it
    // again, the only time the jar is fetched.
    write_file(plain_path(), "damaged");
    ASSERT_TRUE(run());
    EXPECT_EQ(read_file(plain_path()), plain_jar_);
    // Two more syncs must pass without fetching: the stored file now matches the trimmed digest.
    for (int pass = 0; pass < 2; ++pass) {
        const auto status = run();
        ASSERT_TRUE(status) << status.error().detailed();
    }
    EXPECT_EQ(file_requests()["/maven/com/example/plain/1.0/plain-1.0.jar"], 1u);
}

// The plain library exists, so its check file is asked for; the failure of that request ends the
// job at that point.
TEST_F(InstanceSync, AFailingCheckFileStopsTheJobBeforeExtraFilesAndAssets) {
    write_file(plain_path(), "present, without hash");
    write_file(instance() / "mods/unlisted.jar", "would be removed");
    server_.on("/maven/com/example/plain/1.0/plain-1.0.jar.sha1", Reply::status_only(500));

    const auto status = run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().http_status(), 500);
    // The mods set, which removes unlisted files, was never processed, and neither the index nor
    // any file was requested.
    EXPECT_TRUE(fs::exists(instance() / "mods/unlisted.jar"));
    EXPECT_EQ(server_.count("/index.json"), 0u);
    EXPECT_TRUE(file_requests().empty());
}

// Each missing part is reported before any request: first the asset index; then, with both
// missing, the client download, which is looked at first.
TEST_F(InstanceSync, MissingAssetIndexOrClientDownloadEndsTheJob) {
    metadata_.version_chain.front().asset_index.reset();
    auto status = run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "Missing asset index");

    metadata_.version_chain.front().downloads.reset();
    status = run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "Missing client download");
    EXPECT_TRUE(server_.requests().empty());
}

// A token stopped before the call: the job fails at once with operation_canceled as its I/O code.
TEST_F(InstanceSync, AStoppedJobFailsAndWritesNoMarkers) {
    std::stop_source stop;
    stop.request_stop();
    const auto status = run(false, nullptr, stop.get_token());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().io_code(), std::make_error_code(std::errc::operation_canceled));
    EXPECT_FALSE(fs::exists(instance() / "config/.download_complete"));
    EXPECT_TRUE(file_requests().empty());
}

// A job cancelled at random moments (checking, downloading, unpacking) ends every
// time, done or cancelled, and a later job completes the instance. Rounds are bounded
// in count and time; a lost wake-up would leave a job running for ever.
TEST_F(InstanceSync, AJobCancelledAtRandomMomentsAlwaysEnds) {
    // A fresh random seed per run, so the cancel lands at different moments across runs.
    std::mt19937 random(std::random_device{}());
    const auto until = std::chrono::steady_clock::now() + 30s;
    // At most 150 rounds and at most 30 s; each round starts from empty folders so that it has
    // work to be cut off in.
    for (int round = 0; round < 150 && std::chrono::steady_clock::now() < until; ++round) {
        fs::remove_all(data_);
        fs::remove_all(assets_);
        std::stop_source stop;
        // A delay of 0 to 20 ms; the jthread joins at the end of the round, so a stop that arrives
        // after the job has finished is harmless.
        std::jthread canceller([&stop, delay = std::chrono::microseconds(random() % 20000)] {
            std::this_thread::sleep_for(delay);
            stop.request_stop();
        });
        const auto status = run(false, nullptr, stop.get_token());
        // A round may also finish before the stop; a failure must be a cancellation, seen either
        // as an I/O code or as a cancelled transfer, depending on where it came.
        if (!status) {
            const shared::Error& e = status.error();
            ASSERT_TRUE(e.io_code() == std::make_error_code(std::errc::operation_canceled) ||
                        e.transport() == shared::TransportFailure::cancelled)
                << "round " << round << ": " << e.detailed();
        }
    }
    // A run without stop after all the cut-off ones must leave a complete instance.
    const auto status = run();
    ASSERT_TRUE(status) << status.error().detailed();
    EXPECT_EQ(read_file(instance() / "mods/a.jar"), mod_jar_);
    EXPECT_EQ(read_file(natives_dir() / "liblwjgl.so"), "native code");
}

// With the Windows target only the Windows natives jar is fetched and unpacked.
TEST_F(InstanceSync, TheWindowsBuildTakesTheWindowsNatives) {
    options_.target = WINDOWS;
    const auto status = run();
    ASSERT_TRUE(status) << status.error().detailed();
    EXPECT_EQ(server_.count("/lib/natives-windows.jar"), 1u);
    EXPECT_EQ(server_.count("/lib/natives-linux.jar"), 0u);
    EXPECT_EQ(read_file(natives_dir() / "windows.dll"), "dll");
}

// ---- the check list ----

class SyncCheckList : public InstanceSync {
protected:
    // The same copy of the download options the job would use, with a client of its own, so the
    // list is built as the job builds it.
    shared::Result<sync::CheckList> build(bool force = false) {
        auto client = shared::http::Client::create();
        if (!client) return shared::fail(client.error());
        shared::adaptive_download::Options download = options_.download;
        download.client = *client;
        return sync::build_check_list(data_, assets_, metadata_, force, options_, download);
    }
    // A linear search over the list's entries by their path.
    static bool has_path(const sync::CheckList& list, const fs::path& path) {
        for (const auto& entry : list.entries)
            if (entry.path == path) return true;
        return false;
    }
};

// Entries stand in a fixed order: the client jar, the libraries in document order, the extra files
// by set, authlib-injector, then the asset objects.
TEST_F(SyncCheckList, EntriesStandInTheirOrder) {
    auto list = build();
    ASSERT_TRUE(list) << list.error().detailed();
    const auto& e = list->entries;
    // 1 client + 3 libraries + 2 extra files + 1 authlib-injector + 3 asset names = 10 entries.
    ASSERT_EQ(e.size(), 1u + 3u + 2u + 1u + 3u);
    EXPECT_EQ(e[0].path, data_ / "versions/test-1.0/test-1.0.jar");
    EXPECT_EQ(e[1].path, alpha_path());
    EXPECT_EQ(e[2].path, natives_jar_path());
    EXPECT_EQ(e[3].path, plain_path());
    EXPECT_EQ(e[3].url, server_.url("/maven/com/example/plain/1.0/plain-1.0.jar"));
    // The plain library's file does not exist yet, so no check file is asked for and the entry has
    // no hash.
    EXPECT_EQ(e[3].sha1, std::nullopt);
    EXPECT_EQ(e[4].path, instance() / "config/options.txt");
    EXPECT_EQ(e[5].path, instance() / "mods/a.jar");
    EXPECT_EQ(e[6].path, libraries() / "authlib-injector.jar");
    EXPECT_EQ(e[6].sha1, sha1_hex(authlib_jar_));
    // Two names share a hash: two entries, one target.
    std::set<fs::path> assets;
    // Each asset entry's hash is its own file name, and without force an existing object is not
    // read to verify it.
    for (std::size_t i = 7; i < e.size(); ++i) {
        assets.insert(e[i].path);
        EXPECT_EQ(e[i].sha1, e[i].path.filename().string());
        EXPECT_FALSE(e[i].verify_existing);
    }
    EXPECT_EQ(assets, (std::set<fs::path>{object_path(hash1_), object_path(hash2_)}));
    EXPECT_EQ(list->libraries.size(), 3u);
    EXPECT_EQ(list->natives_dir, natives_dir());
    // Building the list already makes the instance folder.
    EXPECT_TRUE(fs::is_directory(instance()));
}

// With force the asset entries ask for existing objects to be verified.
TEST_F(SyncCheckList, ForcedListVerifiesExistingAssetObjects) {
    auto list = build(true);
    ASSERT_TRUE(list) << list.error().detailed();
    const auto& last = list->entries.back();
    EXPECT_EQ(last.sha1, last.path.filename().string());
    EXPECT_TRUE(last.verify_existing);
}

TEST_F(SyncCheckList, TheAuthlibInjectorJarDependsOnTheBackend) {
    const std::vector<std::pair<std::optional<ev::AuthBackend>, bool>> cases{
        {std::nullopt, true},
        {ev::AuthBackend(ev::MicrosoftAuthBackend{}), false},
        {ev::AuthBackend(ev::OfflineAuthBackend{}), true},
        {ev::AuthBackend(ev::TelegramAuthBackend{"https://t.example/"}), true},
        {ev::AuthBackend(ev::ElyByAuthBackend{"id", "secret"}), true},
    };
    for (const auto& [backend, expected] : cases) {
        metadata_.extra_metadata->auth_backend = backend;
        auto list = build();
        ASSERT_TRUE(list) << list.error().detailed();
        EXPECT_EQ(has_path(*list, libraries() / "authlib-injector.jar"), expected);
    }
    metadata_.extra_metadata.reset();
    auto list = build();
    ASSERT_TRUE(list) << list.error().detailed();
    EXPECT_TRUE(has_path(*list, libraries() / "authlib-injector.jar"));
}

// The forge library's rule allows only osx, and the target is LINUX, yet it is still appended as
// the fourth library and gets an entry at the path derived from its Maven name.
TEST_F(SyncCheckList, ExtraForgeLibrariesFollowTheOverridePass) {
    vm::Library forge{.name = "net.minecraftforge:forge:1.0"};
    forge.rules = std::vector<vm::Rule>{vm::Rule{.action = "allow", .os = vm::Os{.name = "osx"}}};
    forge.url = server_.url("/forge/");
    forge.sha1 = "0000000000000000000000000000000000000000";
    metadata_.extra_metadata->extra_forge_libs = {forge};
    auto list = build();
    ASSERT_TRUE(list) << list.error().detailed();
    ASSERT_EQ(list->libraries.size(), 4u);
    EXPECT_EQ(list->libraries.back().name, "net.minecraftforge:forge:1.0");
    EXPECT_TRUE(has_path(*list, libraries() / "net/minecraftforge/forge/1.0/forge-1.0.jar"));
}

// A name that climbs out of the instances folder is refused, with the name in the message, before
// anything is created.
TEST_F(SyncCheckList, ABadInstanceNameIsRefused) {
    metadata_.instance_name = "../elsewhere";
    auto list = build();
    ASSERT_FALSE(list);
    EXPECT_THAT(list.error().message(), HasSubstr("../elsewhere"));
    EXPECT_FALSE(fs::exists(data_ / "elsewhere"));
}

// ---- library entries and check files ----

class SyncLibraryEntries : public ::testing::Test {
protected:
    // Uses a client of its own and the fixture's libraries folder; the files the check files are
    // asked about live there.
    shared::Result<std::vector<shared::DownloadEntry>> collect(const std::vector<vm::Library>& libraries) {
        auto client = shared::http::Client::create();
        if (!client) return shared::fail(client.error());
        return sync::collect_library_entries(libraries, libraries_, options_, **client);
    }
    // A library known only by name and repository, with no hash, like the plain library of the
    // instance.
    vm::Library plain(std::string name) {
        vm::Library library{.name = std::move(name)};
        library.url = server_.url("/repo/");
        return library;
    }

    HttpServer server_;
    TempDir tmp_;
    fs::path libraries_ = tmp_ / "libraries";
    sync::SyncOptions options_{.target = LINUX};
};

// How a check file's answer turns into the entry's hash: the first word is taken, trimmed of
// spaces and line ends; a word that is not forty hex digits, or a 404, leaves the entry without
// hash; a 500 fails the call.
TEST_F(SyncLibraryEntries, CheckFileAnswersDecideTheExpectedHash) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> expected;  // the entry's hash; none: the call fails
        bool fails;
    };
    const std::vector<Case> cases{
        {200, "89abcdef0123456789abcdef0123456789abcdef", "89abcdef0123456789abcdef0123456789abcdef", false},
        {200, "89abcdef0123456789abcdef0123456789abcdef\n", "89abcdef0123456789abcdef0123456789abcdef", false},
        {200, " 89abcdef0123456789abcdef0123456789abcdef  lib-1.0.jar\r\n",
         "89abcdef0123456789abcdef0123456789abcdef", false},
        {200, "89ABCDEF0123456789ABCDEF0123456789ABCDEF", "89ABCDEF0123456789ABCDEF0123456789ABCDEF", false},
        {200, " Untrimmed\n", std::nullopt, false},
        {200, "89abcdef", std::nullopt, false},
        {404, "", std::nullopt, false},
        {500, "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The jar is written before every case because a check file is asked for only when the
        // file already exists.
        write_file(libraries_ / "com/example/lib/1.0/lib-1.0.jar", "exists");
        Reply reply = Reply::ok(c.body);
        reply.status = c.status;
        server_.on("/repo/com/example/lib/1.0/lib-1.0.jar.sha1", reply);
        const auto entries = collect({plain("com.example:lib:1.0")});
        if (c.fails) {
            ASSERT_FALSE(entries);
            EXPECT_EQ(entries.error().http_status(), 500);
            continue;
        }
        ASSERT_TRUE(entries) << entries.error().detailed();
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].url, server_.url("/repo/com/example/lib/1.0/lib-1.0.jar"));
        EXPECT_EQ((*entries)[0].sha1, c.expected);
    }
}

// Bytes that are not UTF-8 in a check file fail the collect rather than giving an entry without
// hash.
TEST_F(SyncLibraryEntries, InvalidUtf8InACheckFileFails) {
    write_file(libraries_ / "com/example/lib/1.0/lib-1.0.jar", "exists");
    server_.on("/repo/com/example/lib/1.0/lib-1.0.jar.sha1", Reply::ok("\xff\xfe"));
    EXPECT_FALSE(collect({plain("com.example:lib:1.0")}));
}

// With no file on disk no check file is asked for: the entry simply has no hash and the file will
// be fetched.
TEST_F(SyncLibraryEntries, AMissingFileAsksForNoCheckFile) {
    const auto entries = collect({plain("com.example:lib:1.0")});
    ASSERT_TRUE(entries) << entries.error().detailed();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].sha1, std::nullopt);
    EXPECT_TRUE(server_.requests().empty());
}

// 45 check files, each answered after 30 ms: all are asked for once, never more than 20 at once,
// and every entry ends with a hash.
TEST_F(SyncLibraryEntries, AtMostTwentyCheckFilesAreInFlight) {
    std::vector<vm::Library> libraries;
    for (int i = 0; i < 45; ++i) {
        const std::string name = "lib" + std::to_string(i);
        write_file(libraries_ / "com/example" / name / "1.0" / (name + "-1.0.jar"), "exists");
        Reply slow = Reply::ok("0123456789abcdef0123456789abcdef01234567");
        slow.head_delay = 30ms;
        server_.on("/repo/com/example/" + name + "/1.0/" + name + "-1.0.jar.sha1", slow);
        libraries.push_back(plain("com.example:" + name + ":1.0"));
    }
    const auto entries = collect(libraries);
    ASSERT_TRUE(entries) << entries.error().detailed();
    EXPECT_EQ(server_.requests().size(), 45u);
    EXPECT_LE(server_.max_in_flight(), 20);
    for (const auto& entry : *entries) EXPECT_TRUE(entry.sha1);
}

// An artifact with an empty URL cannot be fetched, so it gets no entry even though it names a
// hash.
TEST_F(SyncLibraryEntries, AnArtifactWithoutAddressIsLeftOut) {
    vm::Library installed{.name = "net.minecraftforge:forge:1.0:client"};
    installed.downloads = vm::LibraryDownloads{.artifact = vm::Download{.sha1 = "abc", .url = ""}};
    const auto entries = collect({installed});
    ASSERT_TRUE(entries) << entries.error().detailed();
    EXPECT_TRUE(entries->empty());
}

// The map names only Windows, so the LINUX target gives no entry at all.
TEST_F(SyncLibraryEntries, NativesFollowTheNativesKeyOfTheTarget) {
    vm::Library natives{.name = "org.example:natives:1.0"};
    natives.natives = std::map<std::string, std::string>{{"windows", "natives-windows"}};
    natives.downloads = vm::LibraryDownloads{.artifact = std::nullopt,
                                             .classifiers = std::map<std::string, vm::Download>{
                                                 {"natives-windows", {"abc", "https://x.invalid/w.jar"}}}};
    auto entries = collect({natives});
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());

    options_.target = WINDOWS;
    entries = collect({natives});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    // The jar path is the classifier folder plus the last part of the URL, w.jar here.
    EXPECT_EQ((*entries)[0].path, libraries_ / "org/example/natives/1.0/natives-windows/w.jar");
}

// A classifier of ".." would place the jar above the version folder, so the collect fails.
TEST_F(SyncLibraryEntries, AnEscapingClassifierIsRefused) {
    vm::Library natives{.name = "org.example:natives:1.0"};
    natives.natives = std::map<std::string, std::string>{{"linux", ".."}};
    natives.downloads =
        vm::LibraryDownloads{.artifact = std::nullopt,
                             .classifiers = std::map<std::string, vm::Download>{{"..", {"abc", "x/y.jar"}}}};
    EXPECT_FALSE(collect({natives}));
}

// ---- extra files ----

class SyncIncludes : public ::testing::Test {
protected:
    // The hash is that of the path string itself: these tests never download, they only need a
    // distinct hash per object, and the x.invalid URL is never asked for.
    static ev::Object object(std::string path) {
        return ev::Object{.path = path, .sha1 = sha1_hex(path), .url = "https://x.invalid/" + path};
    }
    static ev::Include include(std::string path, bool overwrite, bool delete_extra, bool recursive,
                               std::vector<ev::Object> objects) {
        return ev::Include{.path = std::move(path),
                           .overwrite = overwrite,
                           .delete_extra = delete_extra,
                           .recursive = recursive,
                           .objects = std::move(objects)};
    }
    // Each call replaces the sets; removals and checks happen during this call, before anything
    // would be downloaded.
    shared::Result<std::vector<shared::DownloadEntry>> collect(std::vector<ev::Include> includes,
                                                               bool force = false) {
        extra_.include = std::move(includes);
        return sync::collect_include_entries(instance_, extra_, force);
    }
    // Paths relative to the instance, so expectations read as "config/a.txt".
    std::vector<fs::path> paths(const std::vector<shared::DownloadEntry>& entries) const {
        std::vector<fs::path> out;
        for (const auto& e : entries) out.push_back(e.path.lexically_relative(instance_));
        return out;
    }

    TempDir tmp_;
    fs::path instance_ = tmp_ / "instance";
    ev::ExtraVersionMetadata extra_;
};

// Removal of unlisted files reaches into subfolders although the set is not recursive; the listed
// stale a.jar stays and is returned with its hash, to be checked against it.
TEST_F(SyncIncludes, OverwriteWithDeleteExtraRemovesUnlistedFiles) {
    write_file(instance_ / "mods/old.jar", "old");
    write_file(instance_ / "mods/deep/old.jar", "old");
    write_file(instance_ / "mods/a.jar", "stale");
    const auto entries = collect({include("mods", true, true, false, {object("mods/a.jar")})});
    ASSERT_TRUE(entries) << entries.error().detailed();
    EXPECT_FALSE(fs::exists(instance_ / "mods/old.jar"));
    EXPECT_FALSE(fs::exists(instance_ / "mods/deep/old.jar"));
    EXPECT_TRUE(fs::exists(instance_ / "mods/a.jar"));
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].sha1, sha1_hex("mods/a.jar"));
}

// Without overwrite, removal of unlisted files is not done; only the missing a.txt is listed.
TEST_F(SyncIncludes, DeleteExtraWithoutOverwriteRemovesNothing) {
    write_file(instance_ / "config/mine.txt", "mine");
    const auto entries = collect({include("config", false, true, false, {object("config/a.txt")})});
    ASSERT_TRUE(entries);
    EXPECT_TRUE(fs::exists(instance_ / "config/mine.txt"));
    EXPECT_THAT(paths(*entries), ElementsAre("config/a.txt"));
}

// Force turns a plain set into an overwritten and cleaned one: the unlisted file and the old
// marker go, and the existing a.txt is listed with a hash to be checked.
TEST_F(SyncIncludes, ForceTreatsAPlainSetAsOverwritten) {
    write_file(instance_ / "config/mine.txt", "mine");
    write_file(instance_ / "config/a.txt", "present");
    write_file(instance_ / "config/.download_complete", "");
    const auto entries = collect({include("config", false, false, false, {object("config/a.txt")})}, true);
    ASSERT_TRUE(entries);
    EXPECT_FALSE(fs::exists(instance_ / "config/mine.txt"));
    EXPECT_FALSE(fs::exists(instance_ / "config/.download_complete"));
    EXPECT_TRUE(fs::exists(instance_ / "config/a.txt"));
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE((*entries)[0].sha1);
}

// A file listed by a set that comes earlier is spared by a later set that cleans the folder above
// it; with the order reversed the cleaning set runs first and removes it.
TEST_F(SyncIncludes, AFileClaimedByAnEarlierSetSurvives) {
    write_file(instance_ / "config/mod/settings.txt", "listed by the first set");
    const auto first = include("config/mod", false, false, false, {object("config/mod/settings.txt")});
    const auto second = include("config", true, true, false, {});
    ASSERT_TRUE(collect({first, second}));
    EXPECT_TRUE(fs::exists(instance_ / "config/mod/settings.txt"));

    ASSERT_TRUE(collect({second, first}));
    EXPECT_FALSE(fs::exists(instance_ / "config/mod/settings.txt"));
}

// A plain set whose marker exists is taken as complete and gives no entries, even for files that
// are missing.
TEST_F(SyncIncludes, AMarkedPlainSetGivesNothing) {
    write_file(instance_ / "config/.download_complete", "");
    auto entries = collect({include("config", false, false, false, {object("config/a.txt")})});
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());

    // Recursive sets never look at the marker.
    entries =
        collect({include("config", false, false, true, {object("config/a.txt"), object("config/b.txt")})});
    ASSERT_TRUE(entries);
    EXPECT_THAT(paths(*entries), ElementsAre("config/a.txt", "config/b.txt"));
}

// An existing file of a plain set is kept as edited and not compared; only b.txt, which is
// missing, is listed.
TEST_F(SyncIncludes, PlainSetsFetchOnlyMissingFiles) {
    write_file(instance_ / "config/a.txt", "edited");
    const auto entries =
        collect({include("config", false, false, false, {object("config/a.txt"), object("config/b.txt")})});
    ASSERT_TRUE(entries);
    EXPECT_THAT(paths(*entries), ElementsAre("config/b.txt"));
}

// A backslash in an object path is read as a separator, so "mods\a.jar" names the listed
// mods/a.jar and b.jar is cleaned away.
TEST_F(SyncIncludes, BackslashesSeparateObjectPaths) {
    write_file(instance_ / "mods/a.jar", "listed");
    write_file(instance_ / "mods/b.jar", "unlisted");
    const auto entries = collect({include("mods", true, true, false, {object("mods\\a.jar")})});
    ASSERT_TRUE(entries);
    EXPECT_TRUE(fs::exists(instance_ / "mods/a.jar"));
    EXPECT_FALSE(fs::exists(instance_ / "mods/b.jar"));
    EXPECT_THAT(paths(*entries), ElementsAre("mods/a.jar"));
}

// Each bad spelling is tried once as a set path and once as an object path, after a cleaning mods
// set; unlisted.jar surviving shows every path is checked before any removal.
TEST_F(SyncIncludes, ABadPathIsRefusedBeforeAnythingIsRemoved) {
    for (const std::string& bad : std::vector<std::string>{"../outside", "/etc", "\\x", "mods/../../x", "C:/x", "mods\\..\\..\\x",
                            std::string("..\0", 3), "mods/CON", "x./y"}) {
        SCOPED_TRACE(shared::debug_quote(bad));
        write_file(instance_ / "mods/unlisted.jar", "kept");
        auto entries =
            collect({include("mods", true, true, false, {}), include(bad, false, false, false, {})});
        ASSERT_FALSE(entries);
        EXPECT_TRUE(fs::exists(instance_ / "mods/unlisted.jar"));
        entries = collect(
            {include("mods", true, true, false, {}), include("ok", false, false, false, {object(bad)})});
        ASSERT_FALSE(entries);
        EXPECT_TRUE(fs::exists(instance_ / "mods/unlisted.jar"));
    }
    // An object must name a file, not the instance directory.
    EXPECT_FALSE(collect({include("mods", false, false, false, {object("./")})}));
}

// The reader turns \u0000 into a NUL, where the system would end the path: "..\0"
// would name the parent folder, and the removal walk would never end.
TEST_F(SyncIncludes, ANulInADocumentPathIsRefused) {
    // A file beside the instance folder, which the parent path would reach.
    write_file(tmp_ / "sibling.txt", "kept");
    auto extra = ev::parse_extra_version_metadata(
        R"({"include":[{"path":"..\u0000","overwrite":true,"delete_extra":true}]})");
    ASSERT_TRUE(extra) << extra.error().detailed();
    const auto entries = sync::collect_include_entries(instance_, *extra, false);
    ASSERT_FALSE(entries);
    EXPECT_THAT(entries.error().message(), HasSubstr("Not a relative path below the instance directory"));
    EXPECT_EQ(read_file(tmp_ / "sibling.txt"), "kept");
}

// Slashes doubled or trailing and "./" parts are dropped, so every spelling names the same mods
// set and the object "./mods//a.jar" still lists mods/a.jar.
TEST_F(SyncIncludes, HarmlessSpellingsOfAPathAreNormalised) {
    write_file(instance_ / "mods/a.jar", "listed");
    write_file(instance_ / "mods/b.jar", "unlisted");
    for (std::string spelling : {"mods/", "./mods", "mods//", "mods/./"}) {
        SCOPED_TRACE(spelling);
        const auto entries = collect({include(spelling, true, true, false, {object("./mods//a.jar")})});
        ASSERT_TRUE(entries) << entries.error().detailed();
        EXPECT_TRUE(fs::exists(instance_ / "mods/a.jar"));
        EXPECT_FALSE(fs::exists(instance_ / "mods/b.jar"));
        EXPECT_THAT(paths(*entries), ElementsAre("mods/a.jar"));
    }
    fs::create_directories(instance_ / "config");
    extra_.include = {include("config//", false, false, false, {})};
    // The marker of a set spelled "config//" lands in config.
    ASSERT_TRUE(sync::write_download_markers(instance_, extra_));
    EXPECT_TRUE(fs::exists(instance_ / "config/.download_complete"));
}

// A player may share one mods folder between instances through a link: the
// instance's sets then remove nothing and mark nothing there, but still fetch.
TEST_F(SyncIncludes, ALinkInTheSetsOwnPathIsNeverWrittenThrough) {
    // The mods folder is a link to a shared folder.
    const fs::path shared_mods = tmp_ / "shared_mods";
    write_file(shared_mods / "sub/theirs.jar", "someone else's");
    write_file(shared_mods / "theirs.jar", "someone else's");
    fs::create_directories(instance_);
    ALMAROQ_ASSERT_LINK(shared_mods, instance_ / "mods", true);

    const auto entries = collect({include("mods/sub", true, true, false, {object("mods/sub/a.jar")}),
                                  include("mods", false, false, false, {object("mods/b.jar")})});
    // Files below the link are still listed for fetching, but the cleaning set removed nothing in
    // the shared folder.
    ASSERT_TRUE(entries) << entries.error().detailed();
    EXPECT_TRUE(fs::exists(shared_mods / "sub/theirs.jar"));
    EXPECT_THAT(paths(*entries), ElementsAre("mods/sub/a.jar", "mods/b.jar"));

    // Even forced, a cleaning set whose own path is the link removes nothing behind it.
    ASSERT_TRUE(collect({include("mods", true, true, false, {})}, true));
    EXPECT_TRUE(fs::exists(shared_mods / "theirs.jar"));

    // No marker is written through the link, neither into its target nor into a subfolder of it.
    extra_.include = {include("mods", false, false, false, {}), include("mods/sub", false, false, false, {})};
    ASSERT_TRUE(sync::write_download_markers(instance_, extra_));
    EXPECT_FALSE(fs::exists(shared_mods / ".download_complete"));
    EXPECT_FALSE(fs::exists(shared_mods / "sub/.download_complete"));
}

// A link inside a cleaned set is itself removed, not followed; a set whose path is a link is not
// cleaned at all.
TEST_F(SyncIncludes, TheRemovalWalkNeverFollowsALink) {
    const fs::path outside = tmp_ / "outside";
    write_file(outside / "precious.txt", "keep");
    fs::create_directories(instance_ / "mods");
    ALMAROQ_ASSERT_LINK(outside, instance_ / "mods/linked", true);
    ALMAROQ_ASSERT_LINK(outside, instance_ / "config", true);

    ASSERT_TRUE(collect({include("mods", true, true, false, {}), include("config", true, true, false, {})}));
    EXPECT_EQ(read_file(outside / "precious.txt"), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(instance_ / "mods/linked")));
}

// Markers go only to plain sets that exist: not to the overwritten set, not to the recursive one,
// and a missing set's folder is not created.
TEST_F(SyncIncludes, MarkersGoToExistingPlainSets) {
    fs::create_directories(instance_ / "config");
    fs::create_directories(instance_ / "mods");
    fs::create_directories(instance_ / "resourcepacks");
    extra_.include = {include("config", false, false, false, {}), include("mods", true, true, false, {}),
                      include("resourcepacks", false, false, true, {}),
                      include("missing", false, false, false, {})};
    ASSERT_TRUE(sync::write_download_markers(instance_, extra_));
    EXPECT_TRUE(fs::exists(instance_ / "config/.download_complete"));
    EXPECT_FALSE(fs::exists(instance_ / "mods/.download_complete"));
    EXPECT_FALSE(fs::exists(instance_ / "resourcepacks/.download_complete"));
    EXPECT_FALSE(fs::exists(instance_ / "missing"));
}

// Three old markers: a link to an outside file, a stale regular file and a link to nowhere.
TEST_F(SyncIncludes, AMarkerLinkIsReplacedAndItsTargetLeftUntouched) {
    const fs::path outside = tmp_ / "outside.txt";
    write_file(outside, "precious");
    write_file(instance_ / "mods/.download_complete", "stale marker");
    fs::create_directories(instance_ / "config");
    ALMAROQ_ASSERT_LINK(outside, instance_ / "config/.download_complete", false);
    fs::create_directories(instance_ / "shaders");
    ALMAROQ_ASSERT_LINK(tmp_ / "nowhere.txt", instance_ / "shaders/.download_complete", false);
    extra_.include = {include("config", false, false, false, {}), include("mods", false, false, false, {}),
                      include("shaders", false, false, false, {})};

    // Each becomes an empty regular file; the outside file keeps its bytes and the dangling link's
    // target is not created.
    ASSERT_TRUE(sync::write_download_markers(instance_, extra_));
    EXPECT_EQ(read_file(outside), "precious");
    EXPECT_FALSE(fs::exists(tmp_ / "nowhere.txt"));
    for (const char* set : {"config", "mods", "shaders"}) {
        SCOPED_TRACE(set);
        const fs::path marker = instance_ / set / ".download_complete";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
        EXPECT_EQ(fs::file_size(marker), 0u);
    }
}

// A folder where the marker should be fails with is_a_directory and is left with its contents.
TEST_F(SyncIncludes, AFolderNamedLikeTheMarkerIsAnError) {
    fs::create_directories(instance_ / "config/.download_complete");
    write_file(instance_ / "config/.download_complete/kept.txt", "kept");
    extra_.include = {include("config", false, false, false, {})};
    const auto written = sync::write_download_markers(instance_, extra_);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().io_code(), std::errc::is_a_directory);
    EXPECT_EQ(read_file(instance_ / "config/.download_complete/kept.txt"), "kept");
}

// ---- natives ----

class SyncNatives : public ::testing::Test {
protected:
    // The natives folder is made first, as the check list makes it before unpacking.
    void SetUp() override { fs::create_directories(natives_); }
    // The jar's path comes from the classifier folder and the URL's last part:
    // natives-linux/n.jar, as jar() names it.
    vm::Library natives_library() const {
        vm::Library library{.name = "org.example:natives:1.0"};
        library.natives = std::map<std::string, std::string>{{"linux", "natives-linux"}};
        library.downloads = vm::LibraryDownloads{.artifact = std::nullopt,
                                                 .classifiers = std::map<std::string, vm::Download>{
                                                     {"natives-linux", {"abc", "https://x.invalid/n.jar"}}}};
        return library;
    }
    fs::path jar() const { return libraries_ / "org/example/natives/1.0/natives-linux/n.jar"; }
    // Unpacks for the LINUX target from the libraries folder into the natives folder.
    shared::Status unpack() { return sync::unpack_natives({natives_library()}, libraries_, natives_, LINUX); }

    TempDir tmp_;
    fs::path libraries_ = tmp_ / "data/libraries";
    fs::path natives_ = tmp_ / "data/natives/1.0";
    fs::path outside_ = tmp_ / "outside";
};

// A link to an outside folder and one to an outside file already stand in the natives folder
// before the jar is unpacked.
TEST_F(SyncNatives, EscapingAndLinkEntriesWriteNothingOutside) {
    fs::create_directories(outside_);
    ALMAROQ_ASSERT_LINK(outside_, natives_ / "linked", true);
    write_file(outside_ / "target.txt", "untouched");
    ALMAROQ_ASSERT_LINK(outside_ / "target.txt", natives_ / "file-link.txt", false);

    // Climbing, absolute and drive-letter names, link entries, an entry through an existing link
    // and one over an existing file link, next to three harmless names.
    write_file(jar(), build_archive("zip", {
                                               {"../escape.txt", "x"},
                                               {"..\\escape-backslash.txt", "x"},
                                               {"/absolute.txt", "x"},
                                               {"sub/../../climb.txt", "x"},
                                               {"C:/drive.txt", "x"},
                                               link_entry("link", outside_.string()),
                                               link_entry("sub/link", "../../outside"),
                                               {"linked/through.txt", "x"},
                                               {"file-link.txt", "overwritten"},
                                               {"sub/../kept.txt", "kept"},
                                               {"win\\nested.dll", "nested"},
                                               {"ok.so", "ok"},
                                           }));
    const auto status = unpack();
    // Bad entries are skipped, not fatal: the unpack still succeeds.
    ASSERT_TRUE(status) << status.error().detailed();

    EXPECT_EQ(read_file(natives_ / "ok.so"), "ok");
    // "sub/../kept.txt" stays inside and lands as kept.txt; "win\nested.dll" is read with a
    // backslash separator.
    EXPECT_EQ(read_file(natives_ / "kept.txt"), "kept");
    EXPECT_EQ(read_file(natives_ / "win/nested.dll"), "nested");
    EXPECT_EQ(paths_below(outside_), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(read_file(outside_ / "target.txt"), "untouched");
    // The whole tree below data: no link entry was created, no escaping file written, and the two
    // existing links were left standing.
    EXPECT_EQ(paths_below(tmp_ / "data"),
              (std::set<std::string>{
                  "libraries", "libraries/org", "libraries/org/example", "libraries/org/example/natives",
                  "libraries/org/example/natives/1.0", "libraries/org/example/natives/1.0/natives-linux",
                  "libraries/org/example/natives/1.0/natives-linux/n.jar", "natives", "natives/1.0",
                  "natives/1.0/linked", "natives/1.0/file-link.txt", "natives/1.0/kept.txt",
                  "natives/1.0/win", "natives/1.0/win/nested.dll", "natives/1.0/ok.so"}));
    EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "data/climb.txt"));
}

// Names outside ASCII land as they read, on every system: marked as UTF-8 (as archivers
// on Windows write them) or stored as UTF-8 bytes with no mark (as zip on Linux does).
TEST_F(SyncNatives, NamesInAnyScriptAreUnpacked) {
    // Greek and Cyrillic names, a directory entry and an empty file, written once with the UTF-8
    // mark and once without.
    const std::vector<test_support::ArchiveEntry> entries = {
        {"γλώσσα.dll", "greek"}, dir_entry("данные/"), {"данные/файл.dll", "cyrillic"}, {"папка/библиотека.dll", ""}};
    const std::pair<std::string_view, std::string> jars[] = {
        {"marked as UTF-8", build_archive("zip", entries)},
        {"unmarked", test_support::build_unmarked_archive("zip", entries)},
    };
    for (const auto& [what, bytes] : jars) {
        SCOPED_TRACE(what);
        fs::remove_all(natives_);
        fs::create_directories(natives_);
        write_file(jar(), bytes);
        const auto status = unpack();
        ASSERT_TRUE(status) << status.error().detailed();
        EXPECT_EQ(paths_below(natives_), (std::set<std::string>{"γλώσσα.dll", "данные", "данные/файл.dll", "папка",
                                                                "папка/библиотека.dll"}));
        // utf8_path builds the path from UTF-8 on every system, so the read matches the name as it
        // was stored.
        EXPECT_EQ(read_file(natives_ / shared::paths::utf8_path("γλώσσα.dll")), "greek");
        EXPECT_EQ(read_file(natives_ / shared::paths::utf8_path("данные/файл.dll")), "cyrillic");
    }
}

// The old a.dll is longer than the new contents; reading exactly "new" shows it was replaced
// whole, not overwritten from the front.
TEST_F(SyncNatives, DirectoriesAndExistingFiles) {
    write_file(natives_ / "a.dll", "old contents that are longer");
    write_file(natives_ / "stays.dll", "not in any jar");
    write_file(
        jar(),
        build_archive("zip",
                      {dir_entry("sub/"), {"sub/a.dll", "nested"}, {"a.dll", "new"}, dir_entry("empty/")}));
    ASSERT_TRUE(unpack());
    EXPECT_EQ(read_file(natives_ / "sub/a.dll"), "nested");
    EXPECT_EQ(read_file(natives_ / "a.dll"), "new");
    // Files that no jar holds stay; unpacking only adds and replaces.
    EXPECT_EQ(read_file(natives_ / "stays.dll"), "not in any jar");
    EXPECT_TRUE(fs::is_directory(natives_ / "empty"));
}

// Three failures: no jar at all, bytes that are not an archive, and an archive cut to half its
// size.
TEST_F(SyncNatives, AMissingOrDamagedJarFails) {
    EXPECT_FALSE(unpack());
    write_file(jar(), "not a zip archive");
    EXPECT_FALSE(unpack());
    std::string zip = build_archive("zip", {{"a.dll", "contents"}, {"b.dll", "more contents"}});
    write_file(jar(), zip.substr(0, zip.size() / 2));
    EXPECT_FALSE(unpack());
}

TEST_F(SyncNatives, ADamagedEntryFails) {
    // Stored without compression, so the entry's bytes appear as they are and can be found and
    // changed.
    std::string zip = build_archive("zip", {{"a.dll", std::string(200, 'a')}}, {.store = true});
    // Flip a byte of the stored data: the entry's checksum no longer matches.
    const auto at = zip.find("aaaa");
    ASSERT_NE(at, std::string::npos);
    zip[at] = 'b';
    write_file(jar(), zip);
    const auto status = unpack();
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().message(), HasSubstr("CRC"));
}

// A run that dies or meets a broken archive part-way through an entry: a native that
// every instance of the version shares, and that a running game may map, stays as it was.
TEST_F(SyncNatives, AnUnpackThatBreaksOffLeavesThePreviousNativeWhole) {
    // 3 << 20 is 3,145,728 bytes, large enough to be written in several pieces.
    const std::string good(3 << 20, 'g');
    const std::string large(3 << 20, 'n');
    std::string broken_crc = build_archive("zip", {{"a.dll", large}}, {.store = true});
    // One byte 1000 bytes into the stored data is changed, so the checksum fails only once much of
    // the entry has been read.
    broken_crc[broken_crc.find("nnnn") + 1000] = 'x';
    const std::string whole = build_archive("zip", {{"a.dll", large}}, {.store = true});
    // Cut off in the middle of the entry's data, as a jar whose reader stopped there.
    const std::string cut_off = whole.substr(0, whole.find("nnnn") + large.size() / 2);

    // For each broken jar the old native must stay whole and no temporary file may be left beside
    // it.
    for (const auto& [what, jar_bytes] :
         std::vector<std::pair<std::string, std::string>>{{"bad checksum", broken_crc}, {"cut off", cut_off}}) {
        SCOPED_TRACE(what);
        write_file(natives_ / "a.dll", good);
        write_file(jar(), jar_bytes);
        EXPECT_FALSE(unpack());
        EXPECT_EQ(read_file(natives_ / "a.dll"), good);
        EXPECT_EQ(paths_below(natives_), (std::set<std::string>{"a.dll"}));
    }
}

// Leftovers are named after their entry plus a tag of sixteen hex digits and ".tmp"; they are
// removed wherever they lie below the natives folder, while their folders stay.
TEST_F(SyncNatives, WhatKilledUnpacksLeftIsRemovedByTheNextOne) {
    write_file(natives_ / "a.dll", "old");
    // The temporary files runs killed in the middle of an entry leave beside it: of
    // this entry, of entries the jar no longer holds, in folders of their own.
    for (const char* left : {"a.dll.0123456789abcdef.tmp", "gone.dll.fedcba9876543210.tmp",
                             "sub/deeper/old.so.00000000000000ff.tmp"}) {
        write_file(natives_ / left, "half of the new");
    }
    // Kept: what is no temporary of ours, one that a running unpack holds, and what
    // lies behind a link.
    write_file(natives_ / "notes.tmp", "the player's");
    std::error_code ec;
    // A temporary file made the same way and still open stands for one that a running unpack
    // holds; it must survive.
    platform::TemporaryFile held = platform::TemporaryFile::create_beside(natives_ / "b.dll", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(outside_);
    write_file(outside_ / "c.dll.0123456789abcdef.tmp", "not below the natives");
    // Links cannot be made on every system, so the expectation below adds "linked" only where one
    // was made.
    const bool linked = test_support::make_link_where_possible(outside_, natives_ / "linked", true);

    write_file(jar(), build_archive("zip", {{"a.dll", "new"}}));
    ASSERT_TRUE(unpack());
    EXPECT_EQ(read_file(natives_ / "a.dll"), "new");
    std::set<std::string> kept{"a.dll", "notes.tmp", held.path().filename().string(), "sub", "sub/deeper"};
    if (linked) kept.insert("linked");
    EXPECT_EQ(paths_below(natives_), kept);
    // The leftover-shaped file behind the link is not touched: the clean-up does not follow links
    // out of the natives folder.
    EXPECT_TRUE(fs::exists(outside_ / "c.dll.0123456789abcdef.tmp"));
}

}  // namespace
