/*
 * Tests the launcher's self-update client against a local HTTPS server. They cover the address
 * builders, the check task that compares the served build identifier with this build, and the
 * download task that hands on a whole executable along with its progress. The fixture gives each
 * test a fresh temporary folder with its own log file, a loopback server and an update source
 * aimed at that server. run_check and run_download each run one task on a fresh channel and expect
 * exactly one state and one repaint. Table cases reset the counters before each run and compare
 * only the log written since that run began.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/update.hpp"
#include "platform/self_update.hpp"
#include "shared/error.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "support/http_server.hpp"
#include "support/recording_progress.hpp"
#include "support/temp_dir.hpp"
#include "support/update_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace launcher::launcher::update;
using test_support::HttpServer;
using test_support::Reply;

using test_support::executable_path;
using test_support::other_build;
using test_support::this_build;
using test_support::version_path;

// Counts repaint requests so the helpers can require exactly one per task; the count only rises,
// so tests reset it to 0 before each further run.
class CountingGui final : public launcher::utils::repaint::Repaint {
public:
    void request_repaint() override { ++repaints; }
    std::atomic<int> repaints{0};
};

class UpdateClient : public ::testing::Test {
protected:
    // Members initialise in declaration order, so dir_, log_ and server_ exist before source_ is
    // built from server_ and before the body points logging at log_.
    UpdateClient() : server_(HttpServer::Scheme::https), source_(test_support::loopback_update_source(server_)) {
        shared::logs::init_logging(log_);
    }
    // Moves logging off launcher.log before the members, dir_ among them, are destroyed.
    ~UpdateClient() override { shared::logs::init_logging(dir_ / "after.log"); }

    // A log file that does not exist yet reads as empty, so a test that expects no logging passes
    // whether or not the file was ever created.
    std::string log() const { return fs::exists(log_) ? test_support::read_file(log_) : ""; }

    // What was logged after `offset` starts with `start`; nothing at all when `start` is empty.
    void expect_log_since(std::size_t offset, std::string_view start) const {
        // offset must be a size taken earlier from log(); substr throws if the log is now shorter
        // than that.
        const std::string logged = log().substr(offset);
        if (start.empty()) {
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_TRUE(logged.starts_with(start)) << logged;
        }
    }

    UpdateState run_check() {
        // A fresh channel per check, so the receiver sees only this run's messages.
        auto [sender, receiver] = launcher::utils::channel::Channel<UpdateState>::make();
        // The empty stop token is never stopped, so the task always runs to its end.
        check_for_updates_task(sender, gui_, {}, source_);
        auto state = receiver.try_recv();
        EXPECT_TRUE(state);
        EXPECT_FALSE(receiver.try_recv()) << "one message per check";
        EXPECT_EQ(gui_->repaints.load(), 1);
        // Checking is returned only when no message came, and no table case expects it, so a
        // missing message also fails the comparison.
        return state.value_or(UpdateState::Checking);
    }

    DownloadState run_download() {
        auto [sender, receiver] = launcher::utils::channel::Channel<DownloadState>::make();
        download_update_task(sender, progress_, gui_, {}, source_);
        auto state = receiver.try_recv();
        EXPECT_TRUE(state);
        EXPECT_EQ(gui_->repaints.load(), 1);
        // The fallback is a NeedDownloading state, whose kind is not Downloaded, so a missing
        // message also fails the kind checks.
        return state.value_or(DownloadState::NeedDownloading());
    }

    test_support::TempDir dir_;
    fs::path log_ = dir_ / "launcher.log";
    HttpServer server_;
    UpdateSource source_;
    std::shared_ptr<CountingGui> gui_ = std::make_shared<CountingGui>();
    std::shared_ptr<test_support::RecordingProgress> progress_ =
        std::make_shared<test_support::RecordingProgress>();
};

// A default source has no base address, so both builders give nullopt. Once set, the version file
// is base + "/version_" + platform word + ".txt", and the executable is base + "/" + its name +
// suffix, with the space sent as %20.
TEST(UpdateAddresses, FollowTheBaseAddressAndThePlatformWords) {
    UpdateSource source;
    EXPECT_EQ(version_url(source), std::nullopt);
    EXPECT_EQ(download_url(source), std::nullopt);
    source.base_url = "https://updates.example/launcher";
    source.platform_word = "windows";
    source.executable_suffix = ".exe";
    EXPECT_EQ(version_url(source), "https://updates.example/launcher/version_windows.txt");
    EXPECT_EQ(download_url(source), "https://updates.example/launcher/Almaroq%20Launcher.exe");
}

TEST(UpdateAddresses, TheBuildIdentifierIsFortyLowercaseHexDigits) {
    EXPECT_EQ(BUILD_ID.size(), 40U);
    EXPECT_EQ(BUILD_ID.find_first_not_of("0123456789abcdef"), std::string_view::npos) << BUILD_ID;
    EXPECT_EQ(process_update_source().build_id, BUILD_ID);
#ifdef _WIN32
    EXPECT_EQ(process_update_source().platform_word, "windows");
    EXPECT_EQ(LAUNCHER_EXE_NAME(), "Almaroq Launcher.exe");
#else
    EXPECT_EQ(process_update_source().platform_word, "linux");
    EXPECT_EQ(LAUNCHER_EXE_NAME(), "Almaroq Launcher");
#endif
}

// logged says whether an ERROR entry must follow the run; false means the log must not grow at
// all.
struct CheckCase {
    const char* name;
    Reply reply;
    UpdateState expected;
    bool logged;
};

// Only an exact match with this build is UpToDate; a trailing line break is not trimmed. A 404 is
// a logged failure, while 523 reads as no connection and logs nothing.
TEST_F(UpdateClient, TheVersionFileDecidesTheCheck) {
    const std::vector<CheckCase> cases = {
        {"this build", Reply::ok(this_build), UpdateState::UpToDate, false},
        {"another build", Reply::ok(other_build), UpdateState::UpdateAvailable, false},
        // Only a well-formed identifier counts as a build; anything else would make
        // every start fetch the executable again.
        {"a line break after the id", Reply::ok(this_build + "\n"), UpdateState::CheckFailed, true},
        {"upper case", Reply::ok(std::string(40, 'A')), UpdateState::CheckFailed, true},
        {"not an id", Reply::ok("<html>maintenance</html>"), UpdateState::CheckFailed, true},
        {"empty", Reply::ok(""), UpdateState::CheckFailed, true},
        {"404", Reply::status_only(404), UpdateState::CheckFailed, true},
        {"523", Reply::status_only(523), UpdateState::NoConnection, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on(version_path, c.reply);
        const auto before = log().size();
        // Reset because run_check expects exactly one repaint per run.
        gui_->repaints = 0;
        EXPECT_EQ(run_check(), c.expected);
        expect_log_since(before, c.logged ? "ERROR - Error checking for updates:\n" : "");
    }
}

TEST_F(UpdateClient, NoServerListeningIsNoConnection) {
    // A port nothing listens on: the refusal is no connection, not a failure, and nothing is
    // logged.
    source_.base_url = "https://127.0.0.1:" + std::to_string(test_support::refused_port()) + "/launcher";
    EXPECT_EQ(run_check(), UpdateState::NoConnection);
    EXPECT_EQ(log(), "");
}

TEST_F(UpdateClient, ABuildWithoutAnAddressFailsWithoutARequest) {
    // Without a base address the check fails with AutoUpdateUrlNotSet; the task reports
    // CheckFailed and logs it, and the server sees no request.
    source_.base_url.reset();
    const auto result = check_for_updates(source_);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().as<AutoUpdateUrlNotSet>(), nullptr);
    EXPECT_EQ(run_check(), UpdateState::CheckFailed);
    EXPECT_TRUE(log().starts_with("ERROR - Error checking for updates:\nAuto update URL not set")) << log();
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateClient, AnotherBuildRightAfterARestartIsAFailureNotAnotherDownload) {
    // updated_to names the build just installed. If the server still names that build, which
    // differs from the running one, the check fails and logs the build instead of offering it
    // again.
    source_.updated_to = other_build;
    server_.on(version_path, Reply::ok(other_build));
    EXPECT_EQ(run_check(), UpdateState::CheckFailed);
    EXPECT_NE(log().find(other_build), std::string::npos) << log();
    // The installed build is the one named: the restart has done its work.
    server_.on(version_path, Reply::ok(this_build));
    gui_->repaints = 0;
    EXPECT_EQ(run_check(), UpdateState::UpToDate);
}

TEST_F(UpdateClient, TasksStoppedWithTheUpdaterReportNothing) {
    server_.on(version_path, Reply::ok(other_build));
    server_.on(executable_path, Reply::ok("\x7f" "ELF"));
    std::stop_source stop;
    // Stop is requested before either task runs, so neither sends a state, repaints or logs.
    stop.request_stop();
    auto [check_sender, check_receiver] = launcher::utils::channel::Channel<UpdateState>::make();
    check_for_updates_task(check_sender, gui_, stop.get_token(), source_);
    auto [download_sender, download_receiver] = launcher::utils::channel::Channel<DownloadState>::make();
    download_update_task(download_sender, progress_, gui_, stop.get_token(), source_);
    EXPECT_FALSE(check_receiver.try_recv());
    EXPECT_FALSE(download_receiver.try_recv());
    EXPECT_EQ(gui_->repaints.load(), 0);
    EXPECT_EQ(log(), "");
}

std::string executable_bytes(std::size_t size) {
    // The literal is split because \x7f followed directly by E would read E as another hex digit.
    std::string bytes = "\x7f" "ELF";
    // The remaining bytes cycle through the letters from index 4, so executable_bytes(6) is the
    // header followed by "ef". A size below 4 still gives the 4 header bytes.
    for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

TEST_F(UpdateClient, DownloadsTheExecutableWithItsProgress) {
    const std::string body = executable_bytes(300000);
    // 300000 bytes sent in 65536-byte pieces make five writes, the last 37856 bytes. The announced
    // length becomes the single progress total.
    Reply reply = Reply::dripping(body, 65536, std::chrono::milliseconds(0));
    server_.on(executable_path, reply);
    const DownloadState state = run_download();
    ASSERT_EQ(state.kind(), DownloadState::Kind::Downloaded);
    EXPECT_EQ(state.bytes(), body);
    EXPECT_EQ(progress_->totals, std::vector<std::uint64_t>{body.size()});
    EXPECT_EQ(progress_->messages, std::vector{shared::LangMessage::DownloadingUpdate()});
    EXPECT_EQ(progress_->counted, body.size());
    EXPECT_GE(progress_->increments, 1);
    EXPECT_EQ(progress_->finishes, 1);
    EXPECT_EQ(log(), "");
    ASSERT_EQ(server_.requests().size(), 1U);
    EXPECT_EQ(server_.requests()[0].path, executable_path);
}

TEST_F(UpdateClient, ABodyWithoutAnnouncedLengthCountsFromZero) {
    const std::string body = executable_bytes(70000);
    Reply reply = Reply::ok(body);
    // Chunked replies carry no length, so the total is recorded as 0 while the counted bytes still
    // reach the full size.
    reply.chunked = true;
    server_.on(executable_path, reply);
    const DownloadState state = run_download();
    ASSERT_EQ(state.kind(), DownloadState::Kind::Downloaded);
    EXPECT_EQ(state.bytes(), body);
    EXPECT_EQ(progress_->totals, std::vector<std::uint64_t>{0});
    EXPECT_EQ(progress_->counted, body.size());
}

struct DownloadCase {
    const char* name;
    Reply reply;
    DownloadState::Kind expected;
    bool logged;
};

TEST_F(UpdateClient, NothingButAWholeExecutableIsHandedOn) {
    Reply truncated = Reply::ok(executable_bytes(100000));
    // The server closes after 5000 of the 100000 bytes; this cut is reported as no connection, not
    // logged.
    truncated.close_at = 5000;
    const std::vector<DownloadCase> cases = {
        {"404", Reply::status_only(404), DownloadState::Kind::DownloadFailed, true},
        {"523", Reply::status_only(523), DownloadState::Kind::NoConnection, false},
        {"cut off", truncated, DownloadState::Kind::NoConnection, false},
        {"empty", Reply::ok(""), DownloadState::Kind::DownloadFailed, true},
        {"not an executable", Reply::ok("MZ, a program for another system"),
         DownloadState::Kind::DownloadFailed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on(executable_path, c.reply);
        const auto before = log().size();
        gui_->repaints = 0;
        // Reset so each case shows that no partial or refused body finishes the progress.
        progress_->finishes = 0;
        const DownloadState state = run_download();
        EXPECT_EQ(state.kind(), c.expected);
        EXPECT_TRUE(state.bytes().empty());
        EXPECT_EQ(progress_->finishes, 0) << "the progress finishes only with a whole executable";
        expect_log_since(before, c.logged ? "ERROR - Unknown error downloading update:\n" : "");
    }
}

TEST_F(UpdateClient, AnAnnouncedLengthBeyondTheCapIsRefusedBeforeAnyBuffer) {
    Reply reply = Reply::ok(executable_bytes(1000));
    // The header announces one byte over the cap while only 1000 bytes are sent. The refusal comes
    // before any progress total is set.
    reply.headers = {{"Content-Length", std::to_string(MAX_EXECUTABLE_BYTES + 1)}};
    // Closes the connection after the 1000 bytes actually sent.
    reply.close_at = 1000;
    server_.on(executable_path, reply);
    const auto result = download_update(progress_, source_);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("may have at most"), std::string::npos) << result.error().detailed();
    EXPECT_TRUE(progress_->totals.empty());
}

TEST(ReadOnlyErrors, OnlyRefusedWritesOfTheSystemCount) {
    using shared::Error;
    // EACCES, EPERM and EROFS count as read-only, and so does errc::permission_denied; missing
    // files and full disks do not.
    EXPECT_TRUE(is_read_only_error(Error::io_from_errno(EACCES)));
    EXPECT_TRUE(is_read_only_error(Error::io_from_errno(EPERM)));
    EXPECT_TRUE(is_read_only_error(Error::io_from_errno(EROFS)));
    EXPECT_TRUE(is_read_only_error(Error::io(std::make_error_code(std::errc::permission_denied))));
    EXPECT_FALSE(is_read_only_error(Error::io_from_errno(ENOENT)));
    EXPECT_FALSE(is_read_only_error(Error::io_from_errno(ENOSPC)));
    // Wrapped in context it is still the system's error ...
    EXPECT_TRUE(is_read_only_error(Error::io_from_errno(EACCES).context("Failed to write new_launcher")));
    // ... but a message that only mentions one is not.
    EXPECT_FALSE(is_read_only_error(Error("Permission denied (os error 13)")));
    EXPECT_FALSE(is_read_only_error(Error::http("Permission denied", 403, shared::TransportFailure::none)));
}

}  // namespace
