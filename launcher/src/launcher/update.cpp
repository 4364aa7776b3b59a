/*
 * Checks for and downloads newer builds of the launcher from an update server.
 * process_update_source assembles, once per process, the server address, this build's identifier,
 * the platform word, the executable details and the build named by UPDATED_TO_ENV; the URL helpers
 * and the cached globals derive from it. find_other_build fetches the server's version file and
 * compares its identifier with this build's. download_update streams the executable under a size
 * cap and checks its signature. The two task functions run these under a stop token, report a
 * state through a sender and then ask the GUI to repaint.
 */
#include "launcher/update.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/self_update.hpp"
#include "shared/http.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"

namespace launcher::launcher::update {

namespace http = shared::http;
using shared::Error;
using shared::Result;

namespace {

struct OtherServer {
    std::string base_url;
    std::optional<std::filesystem::path> ca_file;
};
// Set only by the self-update test's own build, before the source is formed.
std::optional<OtherServer>& other_server() {
    // Shared by use_update_server and process_update_source, and read only once, when the source
    // is first built.
    static std::optional<OtherServer> server;
    return server;
}

// A variable's value as UTF-8; nothing when it is not set or not valid text.
std::optional<std::string> environment(std::string_view name) {
    auto value = platform::environment_variable(name);
    if (!value) return std::nullopt;
    return std::move(value->text);
}

bool is_build_id(std::string_view text) {
    // Accepts exactly 40 lowercase hexadecimal characters; uppercase letters, surrounding spaces
    // or a trailing newline make the text no build id.
    return text.size() == 40 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A piece of a server's answer fit for a log line: at most 64 bytes, escaped.
std::string excerpt(std::string_view text) {
    constexpr std::size_t limit = 64;
    // At most 64 bytes are quoted, and "..." follows the quote when anything was cut, so a 70-byte
    // text shows only its first 64 bytes.
    std::string out = shared::debug_quote(text.substr(0, limit));
    if (text.size() > limit) out += "...";
    return out;
}

Result<std::shared_ptr<http::Client>> client_for(const UpdateSource& source) {
    http::ClientOptions options;
    options.ca_file = source.ca_file;
    return http::Client::create(std::move(options));
}

// The whole body as text; an invalid UTF-8 sequence counts as another build anyway,
// so the bytes are compared as they came.
Result<std::string> fetch_version_text(const std::string& url, const UpdateSource& source, std::stop_token stop) {
    ALMAROQ_TRY(auto client, client_for(source));
    http::RequestOptions options;
    // With error_for_status set, an error status from the server is a failure rather than a body
    // to read.
    options.error_for_status = true;
    options.stop = std::move(stop);
    ALMAROQ_TRY(http::Response response, client->get(url, options));
    return std::move(response.body);
}

Error not_an_executable(std::string_view why) {
    return Error::format("The downloaded update is not a whole executable: {}", why);
}

// A body that cannot be a whole program of this platform is never handed on.
shared::Status check_executable(const std::string& bytes, std::uint64_t announced, bool encoded,
                                const UpdateSource& source) {
    if (bytes.empty()) return shared::fail(not_an_executable("the body is empty"));
    // With a content encoding the announced length counts the encoded bytes.
    if (!encoded && bytes.size() < announced) {
        return shared::fail(not_an_executable(fmt::format("{} of the {} announced bytes", bytes.size(), announced)));
    }
    // The body must begin with the platform's signature bytes; on failure, at most its first 8
    // bytes appear in the message.
    if (!std::string_view(bytes).starts_with(source.executable_signature)) {
        return shared::fail(not_an_executable(fmt::format("it starts with {}", excerpt(bytes.substr(0, 8)))));
    }
    return {};
}

Error too_large(std::uint64_t bytes) {
    return Error::format("The update server offers {} bytes; an executable may have at most {}", bytes,
                         MAX_EXECUTABLE_BYTES);
}

std::string executable_name(const UpdateSource& source) {
    return fmt::format("{}{}", PRODUCT_NAME, source.executable_suffix);
}

void log_failure(std::string_view what, const Error& error) {
    shared::logs::error(LOG, "{}:\n{}", what, error.detailed());
}

}  // namespace

// An empty build setting means no update server, so every URL helper returns nothing and both the
// check and the download fail with AutoUpdateUrlNotSet, unless use_update_server named another
// server.
const std::optional<std::string_view> AUTO_UPDATE_URL =
    build_settings::AUTO_UPDATE_URL.empty() ? std::nullopt
                                            : std::optional<std::string_view>(build_settings::AUTO_UPDATE_URL);

void use_update_server(std::string base_url, std::optional<std::filesystem::path> ca_file) {
    // Takes effect only before the first call of process_update_source, which copies it into the
    // cached source.
    other_server() = OtherServer{.base_url = std::move(base_url), .ca_file = std::move(ca_file)};
}

const UpdateSource& process_update_source() {
    // Built once, on first use; a server set through use_update_server replaces both the build
    // setting's URL and the certificate file.
    static const UpdateSource source = [] {
        UpdateSource s;
        if (AUTO_UPDATE_URL) s.base_url = std::string(*AUTO_UPDATE_URL);
        if (const auto& other = other_server()) {
            s.base_url = other->base_url;
            s.ca_file = other->ca_file;
        }
        s.build_id = std::string(BUILD_ID);
        s.platform_word = std::string(platform::update_platform_word());
        s.executable_suffix = std::string(platform::executable_suffix());
        s.executable_signature = std::string(platform::executable_signature());
        s.updated_to = environment(UPDATED_TO_ENV);
        return s;
    }();
    return source;
}

std::optional<std::string> version_url(const UpdateSource& source) {
    if (!source.base_url) return std::nullopt;
    // A base URL "B" with platform word "W" gives "B/version_W.txt".
    return fmt::format("{}/version_{}.txt", *source.base_url, source.platform_word);
}

std::optional<std::string> download_url(const UpdateSource& source) {
    if (!source.base_url) return std::nullopt;
    const std::string name = executable_name(source);
    std::string encoded;
    for (const char c : name) {
        // Only spaces are percent-encoded; every other character of the executable name goes into
        // the URL as it is.
        if (c == ' ') {
            encoded += "%20";
        } else {
            encoded += c;
        }
    }
    return fmt::format("{}/{}", *source.base_url, encoded);
}

const std::string& LAUNCHER_EXE_NAME() {
    // Cached on the first call, so like the two URLs below it reflects the source as it was built
    // at that moment.
    static const std::string name = executable_name(process_update_source());
    return name;
}

const std::optional<std::string>& UPDATE_VERSION_URL() {
    static const std::optional<std::string> url = version_url(process_update_source());
    return url;
}

const std::optional<std::string>& UPDATE_DOWNLOAD_URL() {
    static const std::optional<std::string> url = download_url(process_update_source());
    return url;
}

Result<std::optional<std::string>> find_other_build(const UpdateSource& source, std::stop_token stop) {
    const auto url = version_url(source);
    if (!url) return shared::fail(AutoUpdateUrlNotSet{});
    ALMAROQ_TRY(std::string text, fetch_version_text(*url, source, std::move(stop)));
    if (!is_build_id(text)) {
        return shared::fail("The update server's version file holds no build identifier: {}", excerpt(text));
    }
    // A server naming this same build means no update: an empty optional, not an error.
    if (text == source.build_id) return std::nullopt;
    // When UPDATED_TO_ENV is set, a differing build fails the check instead of being offered, so
    // no further update is offered in that run.
    if (source.updated_to) {
        return shared::fail(
            "The update server names build {} right after this program was updated to build {}, but this is "
            "build {}",
            text, *source.updated_to, source.build_id);
    }
    return std::optional<std::string>(std::move(text));
}

Result<bool> check_for_updates(const UpdateSource& source, std::stop_token stop) {
    ALMAROQ_TRY(const auto other, find_other_build(source, std::move(stop)));
    return other.has_value();
}

Result<bool> check_for_updates() { return check_for_updates(process_update_source()); }

void check_for_updates_task(UpdateSender sender, utils::repaint::RepaintHandle gui, std::stop_token stop,
                            const UpdateSource& source, std::shared_ptr<std::string> other_build) {
    // Stale executables next to the current one are removed before the check, whatever its
    // outcome.
    if (auto executable = platform::current_executable_path()) platform::remove_stale_executables(*executable);
    Result<std::optional<std::string>> result = find_other_build(source, stop);
    // A stopped task sends no state and requests no repaint.
    if (stop.stop_requested()) return;
    UpdateState state = UpdateState::CheckFailed;
    if (result) {
        state = *result ? UpdateState::UpdateAvailable : UpdateState::UpToDate;
        // The other build's id is handed out through `other_build` only when an update is
        // available and a holder was given.
        if (*result && other_build) *other_build = std::move(**result);
    } else if (shared::is_network_error(result.error())) {
        state = UpdateState::NoConnection;
    } else {
        log_failure("Error checking for updates", result.error());
    }
    sender.send(state);
    if (gui) gui->request_repaint();
}

Result<std::string> download_update(std::shared_ptr<shared::ProgressReporter> progress, const UpdateSource& source,
                                    std::stop_token stop) {
    // A missing reporter is replaced by a null one, so the callbacks below can call it without a
    // check.
    if (!progress) progress = shared::null_progress();
    const auto url = download_url(source);
    if (!url) return shared::fail(AutoUpdateUrlNotSet{});
    ALMAROQ_TRY(auto client, client_for(source));

    std::string bytes;
    std::uint64_t announced = 0;
    bool encoded = false;
    http::RequestOptions options;
    options.stop = std::move(stop);
    options.on_head = [&](const http::ResponseHead& head) -> shared::Status {
        ALMAROQ_TRY_STATUS(head.check_status());
        // A missing Content-Length counts as 0, which disables the length check in
        // check_executable and leaves the progress total at 0.
        announced = head.content_length().value_or(0);
        const auto encoding = head.header("Content-Encoding");
        // Any encoding other than "identity" marks the body as encoded, so its announced length is
        // not compared with the decoded size.
        encoded = encoding && *encoding != "identity";
        // A declared size above MAX_EXECUTABLE_BYTES fails the request from its head alone.
        if (announced > MAX_EXECUTABLE_BYTES) return shared::fail(too_large(announced));
        progress->set_total(announced);
        progress->set_message(shared::LangMessage::DownloadingUpdate());
        bytes.reserve(static_cast<std::size_t>(announced));
        return {};
    };
    const http::ChunkSink sink = [&](std::string_view chunk) -> shared::Status {
        // The cap is enforced again for each chunk, since the declared length may be absent or
        // wrong; the error reports the total including this chunk.
        if (bytes.size() + chunk.size() > MAX_EXECUTABLE_BYTES) {
            return shared::fail(too_large(bytes.size() + chunk.size()));
        }
        bytes.append(chunk);
        progress->inc(chunk.size());
        return {};
    };
    ALMAROQ_TRY(const http::ResponseHead head, client->send(http::Request::get(*url), options, sink));
    // The returned head is not needed; only the bytes collected by the sink are.
    static_cast<void>(head);
    // The body is checked only after it has fully arrived, and progress is finished only for a
    // body that passed.
    ALMAROQ_TRY_STATUS(check_executable(bytes, announced, encoded, source));
    progress->finish();
    return bytes;
}

void download_update_task(DownloadSender sender, std::shared_ptr<shared::ProgressReporter> progress,
                          utils::repaint::RepaintHandle gui, std::stop_token stop, const UpdateSource& source) {
    Result<std::string> result = download_update(std::move(progress), source, stop);
    if (stop.stop_requested()) return;
    if (result) {
        sender.send(DownloadState::Downloaded(std::move(*result)));
    } else if (is_read_only_error(result.error())) {
        sender.send(DownloadState::ReadOnly());
    } else if (shared::is_network_error(result.error())) {
        sender.send(DownloadState::NoConnection());
    } else {
        log_failure("Unknown error downloading update", result.error());
        sender.send(DownloadState::DownloadFailed());
    }
    if (gui) gui->request_repaint();
}

bool is_read_only_error(const Error& error) {
    // Only errors of I/O origin are examined, and their code is judged by the platform layer.
    return error.origin() == shared::ErrorOrigin::io && platform::is_read_only_error_code(error.io_code());
}

}  // namespace launcher::launcher::update
