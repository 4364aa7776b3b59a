#pragma once
// The update client: asks the update server which build is current and fetches
// that build's executable into memory.
//
// Both operations block the calling thread (the updater runs them on worker
// threads) and observe their stop token at every wait. Each reports one outcome to
// the update screen over a channel and asks the window for a repaint. Log target:
// launcher::update_app::app.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "shared/error.hpp"
#include "shared/progress.hpp"
#include "utils/channel.hpp"
#include "utils/repaint.hpp"

namespace launcher::launcher::update {

inline constexpr std::string_view LOG = "launcher::update_app::app";

// The identifier of this build: 40 lowercase hexadecimal characters, fixed when
// the program is built (the commit it is built from, or a digest of its sources).
inline const std::string_view& BUILD_ID = build_settings::BUILD_ID;

// The base address of the self-update, fixed when the program is built; a build
// may carry none.
extern const std::optional<std::string_view> AUTO_UPDATE_URL;

inline constexpr std::string_view PRODUCT_NAME = "Almaroq Launcher";

// The variable a restarted program finds in its environment: the build identifier
// the update server named when the new executable was fetched. A check that still
// finds another build named right after such a restart reports a failure instead of
// fetching the same executable again, so a server whose version file and executable
// disagree cannot make the launcher restart itself forever.
inline constexpr std::string_view UPDATED_TO_ENV = "ALMAROQ_UPDATED_TO";

// A downloaded executable may hold at most this many bytes.
inline constexpr std::uint64_t MAX_EXECUTABLE_BYTES = std::uint64_t{512} * 1024 * 1024;

// The outcome of the update check, and the update screen's state.
enum class UpdateState : std::uint8_t {
    Checking,         // the screen's state until the check's answer arrives; never sent
    UpdateAvailable,  // the server names another build
    UpToDate,         // the server names this build
    CheckFailed,      // any failure but the connection's (logged)
    NoConnection,     // the server could not be reached
};

// The outcome of the download, and the update screen's download state.
class DownloadState {
public:
    enum class Kind : std::uint8_t {
        NeedDownloading,  // the screen's state until the download's answer arrives; never sent
        Downloaded,       // the whole executable
        DownloadFailed,   // any failure the next two do not cover (logged)
        NoConnection,     // the server could not be reached
        ReadOnly,         // the system refused a write
    };

    static DownloadState NeedDownloading() { return DownloadState(Kind::NeedDownloading, {}); }
    static DownloadState Downloaded(std::string bytes) { return DownloadState(Kind::Downloaded, std::move(bytes)); }
    static DownloadState DownloadFailed() { return DownloadState(Kind::DownloadFailed, {}); }
    static DownloadState NoConnection() { return DownloadState(Kind::NoConnection, {}); }
    static DownloadState ReadOnly() { return DownloadState(Kind::ReadOnly, {}); }

    Kind kind() const noexcept { return kind_; }
    // The executable's bytes; empty but for Downloaded.
    const std::string& bytes() const noexcept { return bytes_; }

private:
    DownloadState(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}
    Kind kind_;
    std::string bytes_;
};

using UpdateSender = utils::channel::Channel<UpdateState>::Sender;
using UpdateReceiver = utils::channel::Channel<UpdateState>::Receiver;
using DownloadSender = utils::channel::Channel<DownloadState>::Sender;
using DownloadReceiver = utils::channel::Channel<DownloadState>::Receiver;

struct AutoUpdateUrlNotSet {
    std::string message() const { return "Auto update URL not set"; }
    std::string debug() const { return "AutoUpdateUrlNotSet"; }
};

// Everything the two requests depend on. The program's own comes from
// process_update_source(); tests give their loopback server and its CA.
struct UpdateSource {
    std::optional<std::string> base_url;  // AUTO_UPDATE_URL
    std::optional<std::filesystem::path> ca_file;
    std::string build_id;
    std::string platform_word;         // in "version_<word>.txt"
    std::string executable_suffix;     // after the product name in the executable's file name
    std::string executable_signature;  // what every executable of the platform starts with
    std::optional<std::string> updated_to;  // UPDATED_TO_ENV, when this run is a restart after an update
};

// The program's own source, formed at its first use: AUTO_UPDATE_URL (or the server
// that use_update_server named), BUILD_ID, the platform's words and the restart marker.
const UpdateSource& process_update_source();

// Points the program's own source at another update server and the certificate to
// trust for it. Only the entry point of the executable that the self-update test
// builds for itself calls this, before anything forms the source; the product's
// entry point never does.
void use_update_server(std::string base_url, std::optional<std::filesystem::path> ca_file);

// "<base>/version_<word>.txt", none without a base address.
std::optional<std::string> version_url(const UpdateSource& source);
// "<base>/<product name><suffix>", the space percent-encoded; none without a base.
std::optional<std::string> download_url(const UpdateSource& source);

// The program's own file name on the server and addresses, formed once for the
// whole run.
const std::string& LAUNCHER_EXE_NAME();
const std::optional<std::string>& UPDATE_VERSION_URL();
const std::optional<std::string>& UPDATE_DOWNLOAD_URL();

// Whether the server names a build other than this one. The version file must hold
// exactly 40 lowercase hexadecimal characters; anything else fails the check, as
// does another build named right after a restart into an update.
shared::Result<bool> check_for_updates(const UpdateSource& source, std::stop_token stop = {});
shared::Result<bool> check_for_updates();

// The same check, yielding the build the server names when it is another one.
shared::Result<std::optional<std::string>> find_other_build(const UpdateSource& source, std::stop_token stop = {});

// Runs the check, sends its one outcome and asks for a repaint; a check stopped
// through `stop` (the updater is going away) reports nothing. Before that it
// removes the images that an earlier replacement left beside the executable. When
// the outcome is UpdateAvailable, `other_build` (if given) holds the build the
// server named by the time the message can be received.
void check_for_updates_task(UpdateSender sender, utils::repaint::RepaintHandle gui,
                            std::stop_token stop = {}, const UpdateSource& source = process_update_source(),
                            std::shared_ptr<std::string> other_build = {});

// The executable's bytes. Progress: the announced length as total (0 when none),
// the message DownloadingUpdate, one increment per chunk and a finish once the body
// is complete. Never yields a file that could not be a whole program: an announced
// or received length above MAX_EXECUTABLE_BYTES, an empty body, a body shorter than
// announced and one that does not start with the platform's executable signature
// fail the download.
shared::Result<std::string> download_update(std::shared_ptr<shared::ProgressReporter> progress,
                                            const UpdateSource& source, std::stop_token stop = {});

// Runs the download, sends its one outcome and asks for a repaint; a download
// stopped through `stop` reports nothing.
void download_update_task(DownloadSender sender, std::shared_ptr<shared::ProgressReporter> progress,
                          utils::repaint::RepaintHandle gui, std::stop_token stop = {},
                          const UpdateSource& source = process_update_source());

// True when the error is itself an operating-system error that means a write was
// refused (permission denied, a read-only file system). Errors of other kinds that
// merely mention such a failure do not count.
bool is_read_only_error(const shared::Error& error);

}  // namespace launcher::launcher::update
