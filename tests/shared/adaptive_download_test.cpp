/*
 * Exercises the adaptive downloader against a local test HTTP server: single files through
 * download_entry and fetch_to_file, whole lists through download_all_adaptive, and the
 * ConcurrencyControl and SampleWindow that decide how many transfers run at once. Each test
 * registers replies by path on the fixture's server, builds PendingDownload entries below a
 * temporary folder, runs a download, and then checks the outcome variant, the files left on disk
 * and the server's request log. AdaptiveTest also sends the downloader's debug records to a log
 * file, so tests can look for lines such as "New concurrency: 5". A CountingProgress reporter
 * counts totals and increments. files_below and any_temporary show whether a ".tmp" temporary was
 * left behind.
 */
#include "shared/adaptive_download.hpp"
#include "platform/temporary_file.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/errors.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ad = shared::adaptive_download;
using namespace std::chrono_literals;
using shared::PendingDownload;
using test_support::HttpServer;
using test_support::Reply;
using test_support::sha1_hex;

// Every file below `dir`, as paths relative to it.
std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> out;
    // A missing folder gives an empty set, so a test that expects nothing to be created can
    // compare with an empty set even when the download never made the folder.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        // Written with "/" on every platform, as the cases name them.
        const std::u8string rel = fs::relative(e.path(), dir).generic_u8string();
        // The u8string's bytes are copied unchanged into a std::string, so each key holds the
        // UTF-8 bytes of the relative path.
        out.emplace(rel.begin(), rel.end());
    }
    return out;
}

// Turns an outcome into text for assertion messages. TimedOut and Completed are tested first, and
// any other value is read as Failed, with that error's detailed text.
std::string describe(const ad::DownloadOutcome& outcome) {
    if (std::holds_alternative<ad::TimedOut>(outcome)) return "TimedOut";
    if (const auto* c = std::get_if<ad::Completed>(&outcome))
        return "Completed " + std::to_string(c->elapsed_ms);
    return "Failed: " + std::get<ad::Failed>(outcome).error.detailed();
}

// True when any regular file below dir ends in ".tmp". The tests use this suffix both for the
// temporaries the downloader makes (as the rename message shows) and for the stale ones they seed.
bool any_temporary(const fs::path& dir) {
    for (const auto& f : files_below(dir)) {
        if (f.ends_with(".tmp")) return true;
    }
    return false;
}

// set_total stores its argument, and inc adds to a running sum. Every other callback only bumps
// other_calls, so a test can assert that a list download uses nothing but set_total and inc. The
// fields are atomic because one test reads current from its own thread while download_all_adaptive
// runs in another.
class CountingProgress final : public shared::ProgressReporter {
public:
    void set_message(const shared::LangMessage&) override { ++other_calls; }
    void set_total(std::uint64_t n) override {
        total = n;
        ++set_total_calls;
    }
    // Adds rather than sets. The list tests expect one unit per finished file, so 80 entries end
    // with current at 80.
    void inc(std::uint64_t n) override { current += n; }
    void finish() override { ++other_calls; }
    void reset() override { ++other_calls; }
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override { ++other_calls; }

    // Last value given to set_total. It stays 0 until set_total is called, which is why
    // EmptyListSucceedsWithoutARequest also counts the calls.
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> current{0};
    std::atomic<int> set_total_calls{0};
    std::atomic<int> other_calls{0};
};

// Downloads that should succeed get room to spare on a loaded machine; those that
// should time out get a short limit against a server that waits far longer.
ad::Options quick() {
    // Two seconds for both the connect and the per-chunk limit: far above the few tens of
    // milliseconds a local reply takes.
    ad::Options o;
    o.chunk_timeout = 2000ms;
    o.connect_timeout = 2000ms;
    return o;
}

// One limit for both the connection and each chunk. For example, 1000 ms against a server that
// waits 6000 ms gives a timeout.
ad::Options short_limit(std::chrono::milliseconds limit) {
    ad::Options o;
    o.chunk_timeout = limit;
    o.connect_timeout = limit;
    return o;
}

// A reply that holds the head for `hold`, then breaks off in the body: a timeout
// that ends on both sides at once.
Reply held_then_cut(std::chrono::milliseconds hold) {
    // A 100-byte body of 'x', sent after `hold`. The connection closes after 10 body bytes, so the
    // client sees a cut transfer rather than a full reply.
    Reply r = Reply::ok(std::string(100, 'x'));
    r.head_delay = hold;
    r.close_at = 10;
    return r;
}

// Each test gets its own server, temporary folder and HTTP client. Targets are named relative to
// dir, and server replies are keyed by request path.
class DownloadTest : public ::testing::Test {
protected:
    HttpServer server;
    test_support::TempDir dir;
    // Unwraps the factory's result, or gives nullptr when creation returned an error. The tests
    // dereference it without a check.
    std::shared_ptr<shared::http::Client> client = [] {
        auto c = shared::http::Client::create();
        return c ? *c : nullptr;
    }();

    // Joins the server's address for `path` with a target below dir. The optional digest is a
    // SHA-1 hex string that a test sets when the downloaded bytes should be checked.
    PendingDownload entry(const std::string& path, const std::string& target,
                          std::optional<std::string> sha1 = std::nullopt) {
        return PendingDownload{server.url(path), dir / target, std::move(sha1)};
    }
};

// The 50 ms head delay lets the test require elapsed_ms of at least 50. The file-set check shows
// the parent folders "versions/1.20" were made and that no temporary is left beside the target.
TEST_F(DownloadTest, PutsTheFileInPlaceThroughATemporaryFile) {
    const std::string body = "client jar bytes";
    Reply slow = Reply::ok(body);
    slow.head_delay = 50ms;
    server.on("/client.jar", slow);

    const auto e = entry("/client.jar", "versions/1.20/client.jar");
    const auto outcome = ad::download_entry(*client, e, quick());
    ASSERT_TRUE(std::holds_alternative<ad::Completed>(outcome)) << describe(outcome);
    EXPECT_GE(std::get<ad::Completed>(outcome).elapsed_ms, 50U);
    EXPECT_EQ(test_support::read_file(e.path), body);
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"versions/1.20/client.jar"});
}

// The old content is longer than "new content", so any leftover tail would show if the target were
// overwritten in place. The empty body must also yield an empty file rather than keep "not empty".
TEST_F(DownloadTest, ReplacesAnExistingTargetAndWritesEmptyBodies) {
    server.on("/new", Reply::ok("new content"));
    server.on("/empty", Reply::ok(""));
    test_support::write_file(dir / "a.txt", "old content that is longer");
    test_support::write_file(dir / "b.txt", "not empty");

    EXPECT_TRUE(ad::fetch_to_file(*client, entry("/new", "a.txt"), quick()).has_value());
    EXPECT_TRUE(ad::fetch_to_file(*client, entry("/empty", "b.txt"), quick()).has_value());
    EXPECT_EQ(test_support::read_file(dir / "a.txt"), "new content");
    EXPECT_EQ(test_support::read_file(dir / "b.txt"), "");
    EXPECT_EQ(files_below(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// The digest is taken over the decoded text, so the check passes only when the gzip stream is
// decoded before the bytes are hashed and written.
TEST_F(DownloadTest, DecodesGzipOnTheWayToDisk) {
    const std::string text(100000, 'z');
    Reply reply = Reply::ok(text);
    reply.gzip = true;
    server.on("/gz", reply);
    const auto e = entry("/gz", "gz.bin", sha1_hex(text));
    ASSERT_TRUE(std::holds_alternative<ad::Completed>(ad::download_entry(*client, e, quick())));
    EXPECT_EQ(test_support::read_file(e.path), text);
}

// Bodies reach the disk whole and in order at the sizes where the received bytes
// change pieces (a quarter of a megabyte each) and where the transfer is held back
// for the disk (a megabyte unwritten), whether the head announces the length,
// sends it chunked, or announces a compressed length smaller than the body.
TEST_F(DownloadTest, BodiesAroundThePieceSizesArriveWhole) {
    // 256 KiB = 262144 bytes. The sizes cover 1 byte, one byte either side of a piece, 4*piece+3 =
    // 1048579 (just past one megabyte), and 3*(4*piece)+5 = 3145733. With three shapes each, that
    // makes 18 entries.
    constexpr std::size_t piece = std::size_t{256} << 10;
    std::vector<PendingDownload> entries;
    std::vector<std::string> bodies;
    int n = 0;
    for (const std::size_t size : {std::size_t{1}, piece - 1, piece, piece + 1, 4 * piece + 3, 3 * (piece * 4) + 5}) {
        for (const char* shape : {"length", "chunked", "gzip"}) {
            std::string body(size, '\0');
            // Each byte depends on its index, on i/4093 and on the entry number n. A dropped,
            // repeated or reordered piece therefore changes the content, and no two entries share
            // a body.
            for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 4093 + n) & 0xff);
            Reply reply = Reply::ok(body);
            // "length" sets neither flag, so that shape sends a plain body with its announced
            // length.
            reply.chunked = std::string_view(shape) == "chunked";
            reply.gzip = std::string_view(shape) == "gzip";
            const std::string path = "/" + std::to_string(n++);
            server.on(path, reply);
            entries.push_back(entry(path, "out" + path, sha1_hex(body)));
            bodies.push_back(std::move(body));
        }
    }
    // nullptr stands for no progress reporter, so this also covers a list download with no
    // reporter at all.
    ASSERT_TRUE(ad::download_all_adaptive(entries, nullptr, quick()).has_value());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Comparing with == keeps a failure message down to the URL rather than megabytes of
        // mismatched bytes.
        EXPECT_TRUE(test_support::read_file(entries[i].path) == bodies[i]) << entries[i].url;
    }
    EXPECT_FALSE(any_temporary(dir.path()));
}

// For each status the outcome must be Failed, carrying the same HTTP status and a message that
// contains the requested URL. "deep" must not exist, so the parent folders are not created when
// the request is refused.
TEST_F(DownloadTest, ErrorStatusFailsAndCreatesNothing) {
    for (const int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        const std::string path = "/status" + std::to_string(status);
        server.on(path, Reply::status_only(status));
        const auto outcome = ad::download_entry(*client, entry(path, "deep/er/file.bin"), quick());
        ASSERT_TRUE(std::holds_alternative<ad::Failed>(outcome));
        const auto& error = std::get<ad::Failed>(outcome).error;
        EXPECT_EQ(error.http_status(), status);
        EXPECT_NE(error.message().find(server.url(path)), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "deep"));
    }
}

// /stall sends 100 of 1000 bytes and then pauses for 6 s, and /head withholds its head for 6 s.
// Both exceed the 1 s limit, and both must end as TimedOut with nothing left in dir.
TEST_F(DownloadTest, StallOverTheLimitTimesOutAndLeavesNothing) {
    Reply stall = Reply::ok(std::string(1000, 's'));
    stall.stall_at = 100;
    stall.stall_for = 6000ms;
    server.on("/stall", stall);
    Reply head = Reply::ok("never");
    head.head_delay = 6000ms;
    server.on("/head", head);

    const auto limit = short_limit(1000ms);
    EXPECT_TRUE(
        std::holds_alternative<ad::TimedOut>(ad::download_entry(*client, entry("/stall", "s.bin"), limit)));
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{});

    EXPECT_TRUE(
        std::holds_alternative<ad::TimedOut>(ad::download_entry(*client, entry("/head", "h.bin"), limit)));
    EXPECT_FALSE(fs::exists(dir / "h.bin"));
}

// 2000 bytes in 100-byte pieces, 100 ms apart: 20 pieces, about 1.9 s in all. That is well over
// the 1 s limit, so the test passes only if the limit applies to each chunk rather than to the
// whole transfer.
TEST_F(DownloadTest, SlowDripUnderTheLimitPerChunkCompletes) {
    const std::string body(2000, 'd');
    server.on("/drip", Reply::dripping(body, 100, 100ms));  // 1.9 s in all, 0.1 s between pieces
    const auto e = entry("/drip", "drip.bin", sha1_hex(body));
    const auto outcome = ad::download_entry(*client, e, short_limit(1000ms));
    ASSERT_TRUE(std::holds_alternative<ad::Completed>(outcome)) << describe(outcome);
    EXPECT_EQ(test_support::read_file(e.path), body);
}

// Closing after 2000 of 5000 bytes counts as TimedOut, not Failed, and so does a port that refuses
// connections. Neither leaves a target behind.
TEST_F(DownloadTest, CutBodyAndRefusedPortTimeOut) {
    Reply cut = Reply::ok(std::string(5000, 'c'));
    cut.close_at = 2000;
    server.on("/cut", cut);
    EXPECT_TRUE(
        std::holds_alternative<ad::TimedOut>(ad::download_entry(*client, entry("/cut", "cut.bin"), quick())));
    EXPECT_FALSE(fs::exists(dir / "cut.bin"));

    const PendingDownload refused{"http://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/f",
                                  dir / "r.bin", std::nullopt};
    EXPECT_TRUE(std::holds_alternative<ad::TimedOut>(ad::download_entry(*client, refused, quick())));
    EXPECT_FALSE(fs::exists(dir / "r.bin"));
}

// The message must name the target, the expected digest and the digest actually received. The old
// target keeps its content and no temporary remains.
TEST_F(DownloadTest, WrongDigestFailsAndLeavesTheOldTarget) {
    server.on("/lib.jar", Reply::ok("tampered"));
    test_support::write_file(dir / "lib.jar", "old library");
    const std::string expected = sha1_hex("genuine");

    const auto outcome = ad::download_entry(*client, entry("/lib.jar", "lib.jar", expected), quick());
    ASSERT_TRUE(std::holds_alternative<ad::Failed>(outcome));
    const std::string message = std::get<ad::Failed>(outcome).error.message();
    EXPECT_NE(message.find((dir / "lib.jar").string()), std::string::npos) << message;
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_NE(message.find(sha1_hex("tampered")), std::string::npos) << message;
    EXPECT_EQ(test_support::read_file(dir / "lib.jar"), "old library");
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"lib.jar"});

    // The right digest written in capitals accepts the bytes: the selection fetches such
    // an entry again on every run, and that must not turn into a failure.
    std::string upper = sha1_hex("tampered");
    // Uppercases the hex digest of the served bytes. The download must still be accepted, so
    // digests are compared without regard to case.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(std::holds_alternative<ad::Completed>(
        ad::download_entry(*client, entry("/lib.jar", "lib.jar", upper), quick())));
    EXPECT_EQ(test_support::read_file(dir / "lib.jar"), "tampered");
}

// The server answers the path's requests with the listed replies in turn: first one cut at 1500 of
// 3000 bytes, then a whole one. The retry must yield the full body and only the one file.
TEST_F(DownloadTest, SecondAttemptAfterAnInterruptedOneLeavesOneCompleteFile) {
    const std::string body(3000, 'b');
    Reply first = Reply::ok(body);
    first.close_at = 1500;
    server.on("/retry", std::vector<Reply>{first, Reply::ok(body)});
    const auto e = entry("/retry", "retry.bin");
    EXPECT_TRUE(std::holds_alternative<ad::TimedOut>(ad::download_entry(*client, e, quick())));
    EXPECT_TRUE(std::holds_alternative<ad::Completed>(ad::download_entry(*client, e, quick())));
    EXPECT_EQ(test_support::read_file(e.path), body);
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"retry.bin"});
}

// Both bodies drip in 500-byte pieces 30 ms apart, eight pieces of about 240 ms each, so the two
// transfers overlap. The target must hold one whole body, never a mix, with no temporary left.
TEST_F(DownloadTest, TwoDownloadsOfOneTargetNeverShareATemporaryFile) {
    const std::string a(4000, 'a');
    const std::string b(4000, 'b');
    server.on("/a", Reply::dripping(a, 500, 30ms));
    server.on("/b", Reply::dripping(b, 500, 30ms));
    const fs::path target = dir / "same.bin";

    std::optional<ad::DownloadOutcome> first;
    std::optional<ad::DownloadOutcome> second;
    {
        std::jthread ta([&] {
            first = ad::download_entry(*client, {server.url("/a"), target, sha1_hex(a)}, quick());
        });
        std::jthread tb([&] {
            second = ad::download_entry(*client, {server.url("/b"), target, sha1_hex(b)}, quick());
        });
    }
    ASSERT_TRUE(first && std::holds_alternative<ad::Completed>(*first));
    ASSERT_TRUE(second && std::holds_alternative<ad::Completed>(*second));
    const std::string content = test_support::read_file(target);
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"same.bin"});
}

// A launcher killed in the middle of a download leaves its temporary file; the
// next download of that target removes it, but not one that a writer still holds.
TEST_F(DownloadTest, ACompletedDownloadRemovesStaleTemporariesOfItsTarget) {
    server.on("/f", Reply::ok("data"));
    for (const char* name : {"t.bin.tmp", "t.bin.1.tmp", "t.bin.00000000deadbeef.tmp"})
        test_support::write_file(dir / name, "left by a killed launcher");
    std::error_code ec;
    // A temporary created beside t.bin and still open here. It must survive, while the three
    // seeded names are removed.
    platform::TemporaryFile held = platform::TemporaryFile::create_beside(dir / "t.bin", ec);
    ASSERT_FALSE(ec) << ec.message();

    const auto outcome = ad::download_entry(*client, entry("/f", "t.bin"), quick());
    ASSERT_TRUE(std::holds_alternative<ad::Completed>(outcome)) << describe(outcome);
    EXPECT_EQ(test_support::read_file(dir / "t.bin"), "data");
    EXPECT_EQ(files_below(dir.path()),
              (std::set<std::string>{"t.bin", held.path().filename().string()}));
}

// Each case has a different reason to fail on disk, and each must be reported as Failed with a
// message tied to the target.
TEST_F(DownloadTest, FileSystemFailuresAreFailedWithTheirMessages) {
    server.on("/f", Reply::ok("data"));
    // A target name that leaves no room for the temporary name's suffix.
    const std::string longest(250, 't');
    const auto no_temp = ad::download_entry(*client, entry("/f", longest), quick());
    ASSERT_TRUE(std::holds_alternative<ad::Failed>(no_temp)) << describe(no_temp);
    EXPECT_TRUE(std::get<ad::Failed>(no_temp).error.message().starts_with(
        "Failed to create temp file for " + (dir / longest).string() + ": "))
        << describe(no_temp);

    // A non-empty directory where the target should go.
    test_support::write_file(dir / "d.bin" / "inside", "x");
    const auto no_rename = ad::download_entry(*client, entry("/f", "d.bin"), quick());
    ASSERT_TRUE(std::holds_alternative<ad::Failed>(no_rename)) << describe(no_rename);
    const std::string renamed = std::get<ad::Failed>(no_rename).error.message();
    // The temporary's name is the target's name followed by a dot, some suffix and ".tmp". This is
    // why only the parts before and after the suffix are matched.
    EXPECT_TRUE(renamed.starts_with("Failed to rename " + (dir / "d.bin.").string())) << renamed;
    EXPECT_NE(renamed.find(".tmp to " + (dir / "d.bin").string() + ": "), std::string::npos) << renamed;
    // The failed rename must not leave its temporary behind.
    EXPECT_FALSE(any_temporary(dir.path()));

    // A file where a parent directory should go: the system's error, no words added.
    test_support::write_file(dir / "plain", "x");
    const auto no_dir = ad::download_entry(*client, entry("/f", "plain/sub/file"), quick());
    ASSERT_TRUE(std::holds_alternative<ad::Failed>(no_dir)) << describe(no_dir);
    // The error comes from the system's own file error: origin io, with no added wording checked.
    EXPECT_EQ(std::get<ad::Failed>(no_dir).error.origin(), shared::ErrorOrigin::io);
}

TEST_F(DownloadTest, RefusesNonHttpAddresses) {
    const PendingDownload local{"file:///etc/hostname", dir / "x", std::nullopt};
    const auto outcome = ad::download_entry(*client, local, quick());
    ASSERT_TRUE(std::holds_alternative<ad::Failed>(outcome));
    EXPECT_EQ(std::get<ad::Failed>(outcome).error.transport(), shared::TransportFailure::scheme);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// 10000 bytes in 100-byte pieces every 50 ms take about 5 s, so the stop request lands while data
// is still being written.
TEST_F(DownloadTest, CancelledSingleDownloadLeavesNoTemporaryFile) {
    server.on("/long", Reply::dripping(std::string(10000, 'q'), 100, 50ms));
    std::stop_source stop;
    ad::Options options = quick();
    options.stop = stop.get_token();
    std::jthread canceller([&] {
        // Polls every 5 ms, up to 400 times (about 2 s), until a temporary exists. Stopping only
        // then makes sure cancellation hits a half-written file.
        for (int i = 0; i < 400 && !any_temporary(dir.path()); ++i) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    const auto result = ad::fetch_to_file(*client, entry("/long", "long.bin"), options);
    ASSERT_FALSE(result.has_value());
    // Cancellation is matched by message against shared::cancelled_error(). The folder must then
    // be empty, with neither target nor temporary.
    EXPECT_EQ(result.error().message(), shared::cancelled_error().message());
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{});
}

// ---------------------------------------------------------------------------------

class AdaptiveTest : public DownloadTest {
protected:
    // The filter is set before init_logging, so the downloader's debug lines reach the log file
    // that log() reads.
    void SetUp() override {
        // Debug records of the downloader go to a file that the tests read.
        filter_.emplace("ALMAROQ_LOG", "shared::adaptive_download=debug");
        shared::logs::init_logging(log_dir / "launcher.log");
    }
    // Ending the ScopedEnv here keeps the debug filter out of other tests.
    void TearDown() override { filter_.reset(); }

    std::optional<test_support::ScopedEnv> filter_;

    // Returns an empty string while the log file does not exist yet, so a search simply finds
    // nothing.
    std::string log() {
        return fs::exists(log_dir / "launcher.log") ? test_support::read_file(log_dir / "launcher.log") : "";
    }

    test_support::TempDir log_dir;
    std::shared_ptr<CountingProgress> progress = std::make_shared<CountingProgress>();
};

// Even an empty list reports its total: exactly one set_total(0). The server must see no request
// at all.
TEST_F(AdaptiveTest, EmptyListSucceedsWithoutARequest) {
    EXPECT_TRUE(ad::download_all_adaptive({}, progress, quick()).has_value());
    EXPECT_EQ(progress->set_total_calls.load(), 1);
    EXPECT_EQ(progress->total.load(), 0U);
    EXPECT_TRUE(server.requests().empty());
}

// 80 entries with a 40 ms head delay each, half of them with a digest, spread over seven folders.
// Fast, successful answers must raise the limit from its starting 4 to at least 6.
TEST_F(AdaptiveTest, FetchesEverythingAndRaisesTheLimitUnderFastAnswers) {
    std::vector<PendingDownload> entries;
    for (int i = 0; i < 80; ++i) {
        const std::string body = "object " + std::to_string(i);
        Reply r = Reply::ok(body);
        r.head_delay = 40ms;
        const std::string path = "/objects/" + std::to_string(i);
        server.on(path, r);
        entries.push_back(entry(path, "objects/" + std::to_string(i % 7) + "/" + std::to_string(i),
                                i % 2 == 0 ? std::optional(sha1_hex(body)) : std::nullopt));
    }
    // A copy, so the checks read each target's path whatever the call does with its argument.
    const auto expected = entries;

    ASSERT_TRUE(ad::download_all_adaptive(entries, progress, quick()).has_value());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(test_support::read_file(expected[i].path), "object " + std::to_string(i));
    }
    EXPECT_FALSE(any_temporary(dir.path()));
    EXPECT_EQ(progress->total.load(), 80U);
    EXPECT_EQ(progress->current.load(), 80U);
    EXPECT_EQ(progress->other_calls.load(), 0);
    // One request for /objects/0 means nothing was retried. other_calls at 0 means only set_total
    // and inc were used.
    EXPECT_EQ(server.count("/objects/0"), 1U);
    EXPECT_GT(server.max_in_flight(), 4);
    EXPECT_LE(server.max_in_flight(), 50);
    const std::string text = log();
    EXPECT_NE(text.find("DEBUG - New concurrency: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DEBUG - New concurrency: 6\n"), std::string::npos) << text;
}

TEST_F(AdaptiveTest, LowersTheLimitUnderTimeoutsAndGivesUpWithConnectionTimeout) {
    std::vector<PendingDownload> entries;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/bad/" + std::to_string(i);
        // The first wave is held until all four of it have come in, however slowly
        // this machine sends them.
        Reply first = held_then_cut(200ms);
        // The server holds these first replies until it has seen four requests, so the first wave
        // of four overlaps however slowly this machine sends them.
        first.hold_until_seen = 4;
        server.on(path, std::vector<Reply>{first, held_then_cut(200ms)});
        entries.push_back(entry(path, "bad/" + std::to_string(i)));
    }
    const auto result = ad::download_all_adaptive(entries, progress, quick());
    ASSERT_FALSE(result.has_value());
    // The run ends with a ConnectionTimeout, which also counts as a network error. current stays 0
    // because no file completed.
    EXPECT_NE(result.error().as<shared::ConnectionTimeout>(), nullptr);
    EXPECT_TRUE(shared::is_network_error(result.error()));
    EXPECT_EQ(progress->current.load(), 0U);

    // Four at once at the start; one at a time by the end.
    const auto requests = server.requests();
    // At least 25 requests, since that many timeouts end the call, as the ConcurrencyControl tests
    // below show.
    ASSERT_GE(requests.size(), 25U);
    int most_at_start = 0;
    for (std::size_t i = 0; i < 4; ++i)
        most_at_start = std::max(most_at_start, requests[i].in_flight_before + 1);
    EXPECT_EQ(most_at_start, 4);
    // The last five requests each found nothing else in flight, so by then the limit had fallen to
    // 1.
    for (std::size_t i = requests.size() - 5; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].in_flight_before, 0) << "request " << i;
    }
    const std::string text = log();
    EXPECT_NE(text.find("New concurrency: 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN - Timeouts at min concurrency: 1\n"), std::string::npos) << text;
}

TEST_F(AdaptiveTest, AlwaysStallingEntryEndsAfterTwentyFiveAttempts) {
    Reply stall = Reply::ok("never");
    // Every attempt fails the same way. The call must end with the "Connection timed out" error
    // after 25 attempts, and no target is made.
    stall.head_delay = 500ms;  // the client gives up after 100 ms
    server.on("/stall", stall);
    const auto result =
        ad::download_all_adaptive({entry("/stall", "stall.bin")}, progress, short_limit(100ms));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().as<shared::ConnectionTimeout>(), nullptr);
    EXPECT_EQ(result.error().message(), "Connection timed out");
    EXPECT_FALSE(fs::exists(dir / "stall.bin"));

    // Every attempt logs its timeout (an attempt can time out before the server has
    // seen its request on a loaded machine, so the client's count is the one to take).
    const std::string text = log();
    const std::string timeout_line =
        "WARN - Timeout downloading " + server.url("/stall") + " into " + (dir / "stall.bin").string() + ": ";
    std::size_t attempts = 0;
    // Counts each occurrence of the timeout line. Searching again from at + 1 moves past the match
    // just found.
    for (auto at = text.find(timeout_line); at != std::string::npos; at = text.find(timeout_line, at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 25U) << text;
    EXPECT_LE(server.count("/stall"), 25U);
    // Five timeouts per review step the limit from 4 to 3, 2 and 1. After 20 timeouts the warning
    // at 1 appears, and the 25th ends the call.
    for (const char* line : {"DEBUG - New concurrency: 3\n", "DEBUG - New concurrency: 2\n",
                             "DEBUG - New concurrency: 1\n", "WARN - Timeouts at min concurrency: 1\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
}

TEST_F(AdaptiveTest, RetriedEntryIsTakenBeforeUntouchedOnes) {
    // Taken from the back: "/first" starts first, with three slow but live ones
    // that are still running when it times out.
    std::vector<PendingDownload> entries;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/untouched/" + std::to_string(i);
        // 900 bytes in 100-byte pieces 150 ms apart take over a second. These entries are
        // therefore still running when /first times out at 400 ms.
        server.on(path, Reply::dripping(std::string(900, 'u'), 100, 150ms));
        entries.push_back(entry(path, "u" + std::to_string(i)));
    }
    Reply stall = Reply::ok("late");
    stall.head_delay = 2000ms;
    server.on("/first", std::vector<Reply>{stall, Reply::ok("first")});
    entries.push_back(entry("/first", "first.bin"));

    ASSERT_TRUE(ad::download_all_adaptive(entries, progress, short_limit(400ms)).has_value());
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 10U);
    // Index 4 is the fifth request, the first one after the opening four (/first, then untouched
    // 7, 6 and 5). It must be /first's retry, ahead of the untouched 4 to 0.
    EXPECT_EQ(requests[4].path, "/first");
    EXPECT_GE(server.count("/first"), 2U);
    EXPECT_EQ(test_support::read_file(dir / "first.bin"), "first");
    EXPECT_EQ(progress->current.load(), 9U);
    EXPECT_FALSE(any_temporary(dir.path()));
}

TEST_F(AdaptiveTest, OneFailedFileEndsTheCallWithItsError) {
    std::vector<PendingDownload> entries;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/ok/" + std::to_string(i);
        server.on(path, Reply::ok("fine"));
        entries.push_back(entry(path, "ok/" + std::to_string(i)));
    }
    server.on("/missing", Reply::status_only(404));
    // Puts the failing entry in the middle of 21, so some files are still pending or running when
    // it fails.
    entries.insert(entries.begin() + 10, entry("/missing", "missing.bin"));

    const auto result = ad::download_all_adaptive(entries, progress, quick());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().http_status(), 404);
    EXPECT_EQ(progress->total.load(), 21U);
    // current below 21 shows the 404 ended the call before every file was counted.
    EXPECT_LT(progress->current.load(), 21U);
    EXPECT_FALSE(fs::exists(dir / "missing.bin"));
    EXPECT_NE(log().find("WARN - Error downloading " + server.url("/missing") + " into " +
                         (dir / "missing.bin").string() + ": HTTP status 404"),
              std::string::npos)
        << log();
}

// What killed writers left of a list's targets goes when the call ends: in a
// folder whose files all arrived, and in one whose last file failed, for the files
// that arrived. Temporaries of other names, of the file that failed, and one that a
// writer still holds stay.
TEST_F(AdaptiveTest, StaleTemporariesOfTheTargetsThatArrivedAreRemoved) {
    for (const char* name : {"a/0.tmp", "a/1.0123456789abcdef.tmp", "a/other.tmp", "b/0.3.tmp", "b/1.tmp"})
        test_support::write_file(dir / name, "left by a killed launcher");
    std::error_code ec;
    platform::TemporaryFile held = platform::TemporaryFile::create_beside(dir / "a" / "0", ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const char* path : {"/a/0", "/a/1", "/b/0"}) server.on(path, Reply::ok("fine"));
    Reply refused = Reply::status_only(404);
    // The 404 is withheld until open_gate, so that the other three targets finish first.
    refused.hold_for_gate = true;  // answered once the other three are in place
    server.on("/b/1", refused);
    // All four start at once (the limit starts at 4).
    const std::vector<PendingDownload> entries = {entry("/b/1", "b/1"), entry("/b/0", "b/0"),
                                                  entry("/a/0", "a/0"), entry("/a/1", "a/1")};
    ad::Options options = quick();
    // A 60 s chunk limit keeps the withheld reply from timing out while the test waits for the
    // gate.
    options.chunk_timeout = 60s;

    shared::Status result;
    {
        std::jthread call([&] { result = ad::download_all_adaptive(entries, progress, options); });
        // Waits, 5 ms at a time for up to 30 s, until three files are counted, then opens the
        // gate. The jthread joins when the block ends.
        for (int i = 0; i < 6000 && progress->current.load() < 3; ++i) std::this_thread::sleep_for(5ms);
        server.open_gate();
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().http_status(), 404);
    // a/0.tmp, a/1.0123456789abcdef.tmp and b/0.3.tmp belong to targets that arrived and are
    // removed. a/other.tmp, b/1.tmp of the failed target, and the held temporary remain.
    EXPECT_EQ(files_below(dir.path()), (std::set<std::string>{"a/0", "a/1", "b/0", "a/other.tmp", "b/1.tmp",
                                                              "a/" + held.path().filename().string()}));
}

// A job that gives up says in its log which address failed and why.
TEST_F(AdaptiveTest, EveryFailedFileIsAWarningWithItsAddressAndCause) {
    Reply cut = Reply::ok(std::string(5000, 'c'));
    cut.close_at = 2000;
    server.on("/cut", cut);
    Reply stall = Reply::ok("late");
    stall.head_delay = 2000ms;
    server.on("/stall", stall);
    server.on("/gone", Reply::status_only(410));
    struct Case {
        std::string url;
        std::string kind;
        std::string cause;
    };
    // /cut closes after 2000 of 5000 bytes, which gives "3000 bytes remaining". /stall exceeds the
    // 300 ms limit. The refused port and the 410 give the other two causes.
    const std::vector<Case> cases{
        {server.url("/cut"), "Timeout", "transfer closed with 3000 bytes remaining"},
        {server.url("/stall"), "Timeout", "timed out"},
        {"http://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/f", "Timeout", "Connection refused"},
        {server.url("/gone"), "Error", "HTTP status 410"},
    };
    for (const Case& c : cases) {
        const PendingDownload e{c.url, dir / "file.bin", std::nullopt};
        (void)ad::download_entry(*client, e, short_limit(300ms));
        const std::string text = log();
        const std::string line = "WARN - " + c.kind + " downloading " + c.url + " into " + e.path.string() + ": ";
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        // The cause must appear on the warning's own line, cut at the next newline, not merely
        // somewhere later in the log.
        EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(c.cause), std::string::npos) << text;
    }
}

TEST_F(AdaptiveTest, CancellationLeavesNoTemporaryFile) {
    std::vector<PendingDownload> entries;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/slow/" + std::to_string(i);
        server.on(path, Reply::dripping(std::string(5000, 'c'), 100, 50ms));
        entries.push_back(entry(path, "slow/" + std::to_string(i)));
    }
    // One that timed out once and waits for its retry, with its partial file.
    Reply cut = Reply::ok(std::string(5000, 'c'));
    // Cut after 100 bytes, so the first attempt times out. The second reply drips slowly, and the
    // entry is still running when the stop comes.
    cut.close_at = 100;
    server.on("/cut", std::vector<Reply>{cut, Reply::dripping(std::string(5000, 'c'), 100, 50ms)});
    entries.push_back(entry("/cut", "slow/cut"));

    std::stop_source stop;
    ad::Options options = quick();
    options.stop = stop.get_token();
    std::jthread canceller([&] {
        // Waits, up to about 2 s, until /cut has been requested twice and a temporary exists, so
        // the stop meets a retry in progress.
        for (int i = 0; i < 400 && (server.count("/cut") < 2 || !any_temporary(dir.path())); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        stop.request_stop();
    });
    const auto result = ad::download_all_adaptive(entries, progress, options);
    ASSERT_FALSE(result.has_value());
    // The list ends with the cancelled error, and no entry may keep its temporary, including the
    // retried one.
    EXPECT_EQ(result.error().message(), shared::cancelled_error().message());
    EXPECT_FALSE(any_temporary(dir.path()));
}

TEST(AdaptiveHttpsTest, DownloadsWithTheTestCa) {
    HttpServer server(HttpServer::Scheme::https);
    test_support::TempDir dir;
    server.on("/secure.jar", Reply::ok("signed"));
    // ca_file lets the client trust the test server's own certificate. null_progress() is passed
    // instead of a counting reporter.
    ad::Options options = short_limit(5000ms);  // TLS set-up gets extra room on a loaded machine
    options.ca_file = server.ca_file();
    ASSERT_TRUE(
        ad::download_all_adaptive({{server.url("/secure.jar"), dir / "secure.jar", sha1_hex("signed")}},
                                  shared::null_progress(), options)
            .has_value());
    EXPECT_EQ(test_support::read_file(dir / "secure.jar"), "signed");
}

// ---------------------------------------------------------------------------------

TEST(ConcurrencyControlTest, GrowsByOneEveryFiveFastCompletionsUpToFifty) {
    // The limit starts at 4, and every fifth record is a review. Four fast records leave 4, the
    // fifth raises it to 5, and five more raise it to 6. The next 400 records are 80 reviews,
    // which stop at 50.
    ad::ConcurrencyControl control;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(control.record(true, 10));
    EXPECT_EQ(control.concurrency(), 4U);
    ASSERT_TRUE(control.record(true, 10));
    EXPECT_EQ(control.concurrency(), 5U);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(true, 10));
    EXPECT_EQ(control.concurrency(), 6U);
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(control.record(true, 10));
    EXPECT_EQ(control.concurrency(), 50U);
    // A review after a timeout cuts a quarter, rounded up: 50 becomes 37.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(false, 0));
    EXPECT_EQ(control.concurrency(), 37U);
}

TEST(ConcurrencyControlTest, BoundaryWindowsLeaveTheLimitAlone) {
    // A success ratio of exactly 0.9 at the review.
    ad::ConcurrencyControl ratio;
    // The second review sees 9 successes in 10, exactly 0.9, and the limit ends at 4.
    ASSERT_TRUE(ratio.record(false, 0));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(ratio.record(true, 10));
    EXPECT_EQ(ratio.concurrency(), 4U);

    // A mean of exactly 2000 ms.
    ad::ConcurrencyControl mean;
    // A mean of exactly 2000 ms leaves the limit at 4, while 1999 ms raises it to 5. A raise needs
    // a mean under 2000 ms.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(mean.record(true, 2000));
    EXPECT_EQ(mean.concurrency(), 4U);
    ad::ConcurrencyControl under;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(under.record(true, 1999));
    EXPECT_EQ(under.concurrency(), 5U);
}

TEST(ConcurrencyControlTest, TimeoutsShrinkToOneThenGiveUpAtTheSecondStrike) {
    ad::ConcurrencyControl control;
    // Each group of five timeouts is one review: 4 to 3, 3 to 2, 2 to 1, then a review at 1 that
    // stays at 1 and counts one strike.
    const std::vector<unsigned> after = {3, 2, 1, 1};
    for (const unsigned expected : after) {
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(false, 0));
        EXPECT_EQ(control.concurrency(), expected);
    }
    EXPECT_EQ(control.strikes(), 1U);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(control.record(false, 0));
    // Twenty timeouts came before this; four more make 24. This 25th record is the second review
    // at the lowest limit, the second strike, and it returns ConnectionTimeout.
    const auto last = control.record(false, 0);  // the 25th
    ASSERT_FALSE(last.has_value());
    EXPECT_NE(last.error().as<shared::ConnectionTimeout>(), nullptr);
}

TEST(ConcurrencyControlTest, HealthyReviewAtOneRaisesAndALaterDropResetsStrikes) {
    // A 1 ms window, so old samples drop out after a short sleep and a new review sees only what
    // follows.
    ad::ConcurrencyControl control(1ms);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(control.record(false, 0));
    ASSERT_EQ(control.concurrency(), 1U);
    ASSERT_EQ(control.strikes(), 1U);

    std::this_thread::sleep_for(5ms);  // the timeouts leave the 1 ms window
    // Five fast records in a fresh window raise the limit from 1 to 2. The strike is kept.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(true, 10));
    EXPECT_EQ(control.concurrency(), 2U);
    EXPECT_EQ(control.strikes(), 1U);

    // Falling from 2 to 1 resets strikes to 0. The review after that at 1 gives strike 1, and the
    // one after that fails.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(false, 0));  // 2 -> 1: strikes start again
    EXPECT_EQ(control.concurrency(), 1U);
    EXPECT_EQ(control.strikes(), 0U);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(control.record(false, 0));
    EXPECT_EQ(control.strikes(), 1U);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(control.record(false, 0));
    EXPECT_FALSE(control.record(false, 0).has_value());
}

TEST(SampleWindowTest, RatioAndMeanOfTheRecentSamples) {
    ad::SampleWindow window;
    // Returns the success ratio and the mean time of the successes. (true, 100) gives 1 and 100. A
    // failure's 999 ms is left out of the mean, giving 0.5 and 100. (true, 300) then gives 2/3 and
    // (100+300)/2 = 200.
    EXPECT_EQ(ad::record_download_sample(window, true, 100), std::make_pair(1.0, 100.0));
    EXPECT_EQ(ad::record_download_sample(window, false, 999), std::make_pair(0.5, 100.0));
    EXPECT_EQ(ad::record_download_sample(window, true, 300), std::make_pair(2.0 / 3.0, 200.0));
    EXPECT_EQ(window.total, 3U);
    EXPECT_EQ(window.successes, 2U);
    EXPECT_EQ(window.sum_ms, 400U);

    ad::SampleWindow failures;
    // With no successes the mean is reported as 0, not a division by zero.
    EXPECT_EQ(ad::record_download_sample(failures, false, 0), std::make_pair(0.0, 0.0));

    ad::SampleWindow short_window;
    short_window.span = 1ms;
    ad::record_download_sample(short_window, false, 0);
    std::this_thread::sleep_for(5ms);
    // The earlier failure has aged out of the 1 ms span, so only the new sample is counted: ratio
    // 1, mean 40, total 1.
    EXPECT_EQ(ad::record_download_sample(short_window, true, 40), std::make_pair(1.0, 40.0));
    EXPECT_EQ(short_window.total, 1U);
}

}  // namespace
