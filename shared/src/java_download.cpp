/*
 * Downloads a Java runtime of one major version from a package catalogue. download_java asks the
 * catalogue once per archive type the platform accepts, in order, and takes the first record's
 * download address. It streams that archive into a private temporary folder and unpacks it into a
 * staging folder beside the runtime folder. It then renames the archive's top folder to
 * java_dir/<wanted> and runs the new executable to confirm its version. A mutex per major version
 * lets only one such download run at a time, and RemoveOnExit guards remove the temporary archive
 * and the staging folder however the attempt ends. download_java_runtime turns the result into a
 * JavaStatus.
 */
#include <curl/curl.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "java_archive.hpp"
#include "build_settings.hpp"
#include "java_text.hpp"
#include "platform/platform.hpp"
#include "shared/http.hpp"
#include "shared/java.hpp"
#include "shared/json/codec.hpp"
#include "shared/lang.hpp"
#include "shared/logs.hpp"
#include "shared/net_errors.hpp"
#include "shared/paths.hpp"
#include "shared/remove_path.hpp"

namespace shared::java {

std::string JavaError::message() const {
    switch (kind) {
        case JavaErrorKind::UnsupportedArchitecture: return "Unsupported architecture";
        case JavaErrorKind::UnsupportedOS: return "Unsupported operating system";
        case JavaErrorKind::NoJavaVersionsAvailable: return "No Java versions available";
        case JavaErrorKind::InvalidDownloadedJava: return "Invalid downloaded Java";
        case JavaErrorKind::NoVersionsArray: return "No versions array";
        case JavaErrorKind::NoDownloadURL: return "No download URL";
        case JavaErrorKind::NoFileNameInURL: return "No file name in URL";
        case JavaErrorKind::NoFileExtensionInURL: return "No file extension in URL";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "Unknown Java error";
}

std::string JavaError::debug() const {
    switch (kind) {
        case JavaErrorKind::UnsupportedArchitecture: return "UnsupportedArchitecture";
        case JavaErrorKind::UnsupportedOS: return "UnsupportedOS";
        case JavaErrorKind::NoJavaVersionsAvailable: return "NoJavaVersionsAvailable";
        case JavaErrorKind::InvalidDownloadedJava: return "InvalidDownloadedJava";
        case JavaErrorKind::NoVersionsArray: return "NoVersionsArray";
        case JavaErrorKind::NoDownloadURL: return "NoDownloadURL";
        case JavaErrorKind::NoFileNameInURL: return "NoFileNameInURL";
        case JavaErrorKind::NoFileExtensionInURL: return "NoFileExtensionInURL";
    }
    return "JavaError";
}

// The catalogue address is fixed when the program is built; DownloadOptions can name another.
std::string_view default_catalogue_url() noexcept { return build_settings::JAVA_CATALOGUE_URL; }

std::string java_package_query(std::string_view wanted, std::string_view archive_type,
                               const platform::JavaPackagePlatform& platform) {
    // For wanted "17", archive type "zip", os "windows" and arch "x64" this yields
    // "java_version=17&os=windows&arch=x64&archive_type=zip&java_package_type=jre&javafx_bundled=false&latest=true&release_status=ga".
    // The values go in without escaping; download_java lets only digits through as `wanted`.
    return fmt::format(
        "java_version={}&os={}&arch={}&archive_type={}&java_package_type=jre&javafx_bundled=false&latest=true"
        "&release_status=ga",
        wanted, platform.os, platform.arch, archive_type);
}

Result<std::filesystem::path> temp_java_download_dir(const std::filesystem::path& temp_root) {
    std::error_code ec;
    std::filesystem::path root = temp_root;
    // An empty `temp_root` means the user's temporary folder.
    if (root.empty()) {
        root = platform::user_temp_dir(ec);
        if (ec) return fail(Error::io(ec));
    }
    std::filesystem::path dir = root / "temp_java_download";
    // create_directories also succeeds when the folder exists already, so every download reuses
    // the same folder.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(Error::io(ec).context("Failed to create directory"));
    // Only the user may look at or plant files in it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) return fail(Error::io(ec));
    return dir;
}

namespace {

constexpr std::string_view log_target = "launcher::app::java_state";

Error java_error(JavaErrorKind kind) { return Error(JavaError{kind}); }

// Downloads of one major version share the runtime folder: one at a time.
std::mutex& major_version_lock(std::string_view wanted) {
    // `guard` covers only the map. Entries are never removed, so the returned reference stays
    // valid for the life of the program; std::less<> lets a string_view be looked up without
    // building a string.
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    const std::lock_guard lock(guard);
    auto it = locks.find(wanted);
    if (it == locks.end()) it = locks.emplace(std::string(wanted), std::make_unique<std::mutex>()).first;
    return *it->second;
}

std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> dist;
    // Two 64-bit draws printed as 16 hex digits each give a 32-digit name part.
    return fmt::format("{:016x}{:016x}", dist(device), dist(device));
}

// Owns a curl URL handle, which is null when curl_url fails; callers check that before use.
struct CurlUrl {
    CURLU* handle = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() {
        if (handle != nullptr) curl_url_cleanup(handle);
    }

    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        // An absent part and a failed lookup both give nothing; the text curl hands out is copied
        // and freed at once.
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

// The path of an https address (percent-escapes kept), or nothing when the text is
// not an https address.
std::optional<std::string> https_url_path(const std::string& url) {
    CurlUrl parsed;
    if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (parsed.part(CURLUPART_SCHEME) != "https" || !parsed.part(CURLUPART_HOST)) return std::nullopt;
    return parsed.part(CURLUPART_PATH).value_or("/");
}

// The archive address in the catalogue's reply: the text member "download_url" of
// the reply's first record.
Result<std::optional<std::string>> first_download_url(const std::string& body) {
    // Bytes that are not valid UTF-8 are replaced rather than failing the parse.
    auto value = json::parse_value(detail::decode_utf8_lossy(body));
    if (!value) return fail(Error(value.error()));
    if (value->kind() != json::Value::Kind::array) return fail(java_error(JavaErrorKind::NoVersionsArray));
    const auto& packages = value->as_array();
    // An empty list is no error: it gives nothing, and download_java then moves on to the next
    // archive type.
    if (packages.empty()) return std::optional<std::string>{};
    const json::Value& first = packages.front();
    const json::Value* url = nullptr;
    if (first.kind() == json::Value::Kind::object) {
        // Of a repeated key, the last value counts, as in a map.
        for (const auto& member : first.as_object()) {
            if (member.key == "download_url") url = &member.value;
        }
    }
    // Only the first record counts. When it is not an object, or its address is missing, not text
    // or not https, the reply fails with NoDownloadURL.
    if (url == nullptr || url->kind() != json::Value::Kind::string || !https_url_path(url->as_string())) {
        return fail(java_error(JavaErrorKind::NoDownloadURL));
    }
    return std::optional<std::string>(url->as_string());
}

// Removes what it holds when it goes out of scope.
struct RemoveOnExit {
    std::filesystem::path path;
    explicit RemoveOnExit(std::filesystem::path p = {}) : path(std::move(p)) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    // An empty path means there is nothing to remove; a failed removal is ignored.
    ~RemoveOnExit() {
        if (path.empty()) return;
        (void)files::remove_tree(path);
    }
};

// Callers set errno to zero before each stream step, so a value left over from earlier work is not
// reported; when the step set none, a generic I/O error stands in.
Error write_error() { return errno != 0 ? Error::io_from_errno(errno) : Error::io(std::make_error_code(std::errc::io_error)); }

// Streams the body at `url` into a new file in `dir` with a name of its own and
// returns the file's path. The response status is not looked at: whatever body
// comes is the archive.
Result<std::filesystem::path> download_archive(http::Client& client, const std::string& url,
                                               const std::filesystem::path& dir, std::string_view archive_type,
                                               ProgressReporter& progress, std::stop_token stop,
                                               RemoveOnExit& cleanup) {
    // For example "java_download.<32 hex digits>.tar.gz" inside the private download folder.
    const auto file =
        dir / paths::utf8_path(fmt::format("java_download.{}.{}", random_suffix(), archive_type));
    errno = 0;
    // The name is random and the folder private to the user, so a plain create is
    // enough (an exclusive-create mode is not understood by every C runtime).
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return fail(write_error());
    // Set only once the file exists, so any later failure, and also the end of the caller's
    // attempt, removes it.
    cleanup.path = file;

    http::RequestOptions request;
    request.stop = stop;
    request.on_head = [&progress](const http::ResponseHead& head) -> Status {
        // Without a Content-Length header the total is 0.
        progress.set_total(head.content_length().value_or(0));
        return {};
    };
    const http::ChunkSink sink = [&](std::string_view chunk) -> Status {
        errno = 0;
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A failed write returns an error from the sink, which ends the transfer.
        if (!out) return fail(write_error());
        progress.inc(chunk.size());
        return {};
    };
    auto head = client.send(http::Request::get(url), request, sink);
    if (!head) return fail(std::move(head).error());
    // Progress is finished only when the whole body arrived.
    progress.finish();
    errno = 0;
    // Closing flushes buffered bytes, which can still fail, so the stream state is checked again.
    out.close();
    if (!out) return fail(write_error());
    return file;
}

Status remove_tree(const std::filesystem::path& path) {
    if (const std::error_code ec = files::remove_tree(path)) return fail(Error::io(ec));
    return {};
}

}  // namespace

Result<JavaInstallation> download_java(std::string_view wanted, const std::filesystem::path& java_dir,
                                       std::shared_ptr<ProgressReporter> progress, const DownloadOptions& options) {
    // The text goes into the query and names a folder: digits only.
    if (!is_major_version_text(wanted)) return fail("Invalid Java major version {}", debug_quote(wanted));
    if (!progress) progress = null_progress();
    // Held for the whole download, including the catalogue query. A second caller for the same
    // version waits, then downloads again and replaces the runtime folder.
    const std::lock_guard one_at_a_time(major_version_lock(wanted));

    ALMAROQ_TRY(auto client, http::Client::create({.ca_file = options.ca_file}));
    std::string base = options.catalogue_url;
    while (base.ends_with('/')) base.pop_back();

    for (const auto& archive_type : options.platform.archive_types) {
        const std::string query_url =
            base + "/metadata/v1/zulu/packages/?" + java_package_query(wanted, archive_type, options.platform);
        http::RequestOptions request;
        request.stop = options.stop;
        // A failed query or an unreadable reply ends the whole download; only an empty list moves
        // on to the next type.
        ALMAROQ_TRY(auto reply, client->get(query_url, request));
        ALMAROQ_TRY(auto download_url, first_download_url(reply.body));
        if (!download_url) continue;

        // The download folder is created only once there is an archive to fetch.
        ALMAROQ_TRY(auto temp_dir, temp_java_download_dir(options.temp_root));
        RemoveOnExit archive_cleanup;
        ALMAROQ_TRY(auto archive,
                    download_archive(*client, *download_url, temp_dir, archive_type, *progress, options.stop,
                                     archive_cleanup));

        const auto runtime_dir = java_dir / paths::utf8_path(wanted);
        // The old runtime is removed before unpacking, so from here a failure leaves no runtime
        // folder for this version.
        ALMAROQ_TRY_STATUS(remove_tree(runtime_dir));

        // Unpacked into a folder of its own first, so that the runtime folder only
        // ever holds a complete runtime.
        std::error_code ec;
        std::filesystem::create_directories(java_dir, ec);
        if (ec) return fail(Error::io(ec).context("Failed to create directory"));
        const auto staging =
            java_dir / paths::utf8_path(fmt::format(".unpack-{}-{}", wanted, random_suffix()));
        // create_directory returns false without an error code when the folder exists; that case
        // is reported as file_exists.
        if (!std::filesystem::create_directory(staging, ec)) {
            return fail(Error::io(ec ? ec : std::make_error_code(std::errc::file_exists)));
        }
        // Removes whatever stays in staging after the rename, on success and on failure alike.
        const RemoveOnExit staging_cleanup(staging);
        ALMAROQ_TRY_STATUS(detail::unpack_archive(archive, archive_type, staging, options.stop));

        // The address was checked in first_download_url, so the path is normally present; the
        // empty fallback fails the check below.
        const auto path = https_url_path(*download_url).value_or("");
        if (!path.starts_with('/')) return fail(java_error(JavaErrorKind::NoFileNameInURL));
        const std::string file_name = path.substr(path.rfind('/') + 1);
        const std::string suffix = "." + archive_type;
        if (!file_name.ends_with(suffix)) return fail(java_error(JavaErrorKind::NoFileExtensionInURL));
        // The archive's top folder must be named like the file without its suffix:
        // "/files/jre-17-x64.tar.gz" with suffix ".tar.gz" gives "jre-17-x64". When the archive
        // holds no such folder, the rename fails.
        const std::string top_name = file_name.substr(0, file_name.size() - suffix.size());
        ALMAROQ_TRY_STATUS(paths::check_plain_name(top_name));

        // The runtime folder was removed above, so the rename does not meet an existing folder.
        std::filesystem::rename(staging / paths::utf8_path(top_name), runtime_dir, ec);
        if (ec) return fail(Error::io(ec));

        const auto executable = runtime_dir / "bin" / std::string(platform::java_executable_name);
        ProbeOptions probe = options.probe;
        if (!probe.stop.stop_possible()) probe.stop = options.stop;  // cancelling reaches the probe too
        auto java = read_java_version(executable, probe);
        // A cancel during the probe is reported as a cancellation, not as an invalid download.
        if (options.stop.stop_requested()) return fail(cancelled_error());
        // The folder stays in place, but the call fails when the executable does not run or
        // reports a version that does not match `wanted`.
        if (!java || !java_version_matches(java->version, wanted)) {
            return fail(java_error(JavaErrorKind::InvalidDownloadedJava));
        }
        return std::move(*java);
    }
    // Reached when every archive type gave an empty list.
    return fail(java_error(JavaErrorKind::NoJavaVersionsAvailable));
}

std::optional<JavaDownloadOutcome> download_java_runtime(std::string_view wanted, const std::filesystem::path& java_dir,
                                                         std::shared_ptr<ProgressReporter> progress,
                                                         const DownloadOptions& options) {
    if (!progress) progress = null_progress();
    progress->set_message(LangMessage::DownloadingJava());
    auto java = download_java(wanted, java_dir, progress, options);
    // After a cancel nothing is reported, even when the download finished.
    if (options.stop.stop_requested()) return std::nullopt;
    if (java) return JavaDownloadOutcome{std::move(*java), JavaStatus::JavaInstalled};
    // Network errors become NoConnectionToJavaServer without a log entry; any other error is
    // logged in detail and reported as UnknownErrorDownloadingJava.
    if (is_network_error(java.error())) return JavaDownloadOutcome{std::nullopt, JavaStatus::NoConnectionToJavaServer};
    logs::error(log_target, "Error downloading Java:\n{}", java.error().detailed());
    return JavaDownloadOutcome{std::nullopt, JavaStatus::UnknownErrorDownloadingJava};
}

}  // namespace shared::java
