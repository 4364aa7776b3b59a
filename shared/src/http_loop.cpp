/*
 * Runs HTTP requests on a small pool of threads, each driving its own libcurl multi handle. Loop
 * picks a LoopThread for each new transfer and posts it a start command. An https origin stays on
 * the thread it was first placed on unless a response showed it is not using HTTP/2; otherwise the
 * least busy thread is chosen. The loop thread builds the easy handle, feeds headers and body
 * through on_header and on_write to the transfer's handlers, checks each redirect and follows it
 * hop by hop, and enforces the time limit and the stall timeout itself. Loop's bookkeeping is
 * guarded by its mutex, each thread's command queue by that thread's mutex, and active_ is touched
 * only by the thread that owns it. TLS sessions and DNS answers are shared across threads through
 * one curl share handle, while connections stay inside each multi handle.
 */
#include "http_loop.hpp"

#include "platform/platform.hpp"
#include "platform/socket_error.hpp"
#include "platform/tls.hpp"
#include "shared/paths.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

namespace shared::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

// The first call's result is stored and returned to every later caller, so a failed initialisation
// is reported again each time and is never retried.
CURLcode global_init() {
    // curl_global_init is not thread-safe on its own; every client goes through here.
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

// Only these five codes count as redirects; 300 and 304, for example, are handed over as final
// responses.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Strips spaces and tabs in front, and spaces, tabs, CR and LF at the end, so " text/html\r\n"
// becomes "text/html"; a CR or LF in front is kept.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII-only and independent of the locale: bytes outside A-Z, including those above 127, pass
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return s;
}

// Case-insensitive ASCII comparison used for header names; strings of different length are unequal
// without a character being compared.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The parts of an address that the redirect rules look at.
struct UrlParts {
    std::string url;  // normalised
    std::string scheme;
    std::string host;
    std::string port;
};

// Parses `url`, relative to `base` when one is given. Schemes are not checked here.
std::optional<UrlParts> parse_url(const std::string& url, const std::string* base) {
    // The handle is created per call and freed on every path once it exists; a null handle gives
    // "no parse".
    CURLU* u = curl_url();
    if (u == nullptr) return std::nullopt;
    std::optional<UrlParts> out;
    // Lets an address with an unknown scheme still parse, so allowed_scheme later refuses it as a
    // scheme error rather than as an invalid address.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    bool ok = true;
    if (base != nullptr) ok = curl_url_set(u, CURLUPART_URL, base->c_str(), flags) == CURLUE_OK;
    if (ok) ok = curl_url_set(u, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
    if (ok) {
        // Copies one part out of libcurl's buffer and frees that buffer; a part that is absent or
        // fails to read yields nullopt.
        auto part = [u](CURLUPart which, unsigned part_flags) -> std::optional<std::string> {
            char* value = nullptr;
            if (curl_url_get(u, which, &value, part_flags) != CURLUE_OK || value == nullptr)
                return std::nullopt;
            std::string s(value);
            curl_free(value);
            return s;
        };
        auto full = part(CURLUPART_URL, 0);
        auto scheme = part(CURLUPART_SCHEME, 0);
        auto host = part(CURLUPART_HOST, 0);
        auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        // A file: address has no host; the scheme check refuses it later.
        if (full && scheme) {
            // Scheme and host are lowercased here, so the comparisons in on_header and
            // follow_redirect ignore case; a missing host or port becomes empty.
            out = UrlParts{*full, lowercase(*scheme), lowercase(host.value_or("")), port.value_or("")};
        }
    }
    curl_url_cleanup(u);
    return out;
}

// Expects the lowercased scheme that parse_url produces.
bool allowed_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

// "https://host:port" for an https address, empty for any other: the transfers
// that could share one connection over HTTP/2.
std::string origin_key(const std::optional<UrlParts>& parts) {
    if (!parts || parts->scheme != "https") return {};
    return fmt::format("https://{}:{}", parts->host, parts->port);
}

// No HTTP status is attached, because these failures come before or instead of a usable response;
// `kind` carries the classification.
Error transport_error(const std::string& url, std::string detail, TransportFailure kind) {
    return Error::http(fmt::format("request to {} failed: {}", url, detail), std::nullopt, kind);
}

}  // namespace

// Owned through a unique_ptr in LoopThread::active_. Its address is handed to libcurl as private
// data and as callback user data, so it must stay where it is for as long as the easy handle
// lives; copying is deleted because the destructor frees the handle and the header list.
struct Transfer {
    TransferId id = 0;
    Request request;
    TransferSettings settings;
    TransferHandlers handlers;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string url;  // the address asked now (changes with redirects)
    std::optional<UrlParts> parts;  // of `url`
    std::string origin;             // origin_key of `parts`
    // The number of hops already followed; on_header compares it with max_redirects before
    // accepting one more.
    int redirects = 0;

    ResponseHead head;                       // the response being received
    bool head_done = false;                  // the final head has been handed over
    std::optional<std::string> redirect_to;  // follow this when the current response ends
    std::optional<Error> failure;            // why one of our callbacks stopped the transfer
    bool connected = false;                  // a connection stood when the request went out
    bool paused = false;
    bool added = false;  // in the multi handle
    // Moved forward by every header and body callback and by a resume; check_stalls and
    // poll_timeout_ms measure the stall timeout from here.
    Clock::time_point last_activity;
    Clock::time_point give_up_at;  // the end of the request's time limit
    // libcurl writes its own error text here; map_curl_error prefers it to the generic text
    // whenever its first byte is non-zero.
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // finish removes the handle from the multi handle first, so cleanup here never runs on a
    // handle that is still attached.
    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (header_list != nullptr) curl_slist_free_all(header_list);
    }
};

namespace {

// Called by libcurl once per header line, status lines of interim and redirect responses included.
// Returning anything but `len` makes libcurl abort the transfer with an error; `failure` keeps the
// real reason, and process_messages prefers it to the curl code.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t.last_activity = Clock::now();
    if (t.head_done) return len;  // trailers of a chunked body
    const std::string_view line = trim(std::string_view(data, len));
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx one): forget what came before.
        t.head.headers.clear();
        t.redirect_to.reset();
        return len;
    }
    if (!line.empty()) {
        // A line without a colon is dropped; name and value are trimmed, so "Content-Type:
        // text/html" is stored as ("Content-Type", "text/html").
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            t.head.headers.push_back(
                Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
        }
        return len;
    }

    // The blank line that ends a head.
    long status = 0;
    // The status line itself is not parsed here; the code comes from libcurl, which has already
    // read it.
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return len;  // interim response; the real one follows
    // From here on the head describes a final or redirect response, recorded against the address
    // that was actually asked.
    t.head.status = static_cast<int>(status);
    t.head.url = t.url;

    // With max_redirects at zero, or a 3xx answer that has no Location, the response is handed
    // over as the final head.
    if (is_redirect_status(status) && t.settings.max_redirects > 0) {
        if (const auto location = find_header(t.head.headers, "Location")) {
            // `redirects` counts hops already taken, so with max_redirects 3 the fourth redirect
            // response fails the transfer.
            if (t.redirects >= t.settings.max_redirects) {
                t.failure = transport_error(
                    t.url, fmt::format("too many redirects (more than {})", t.settings.max_redirects),
                    TransportFailure::redirect);
                return 0;
            }
            // Parsed against the current address, so a relative Location such as "/next" keeps the
            // current scheme, host and port.
            const auto next = parse_url(std::string(*location), &t.url);
            if (!next) {
                t.failure = transport_error(t.url, fmt::format("invalid redirect location \"{}\"", *location),
                                            TransportFailure::redirect);
                return 0;
            }
            if (!allowed_scheme(next->scheme)) {
                t.failure = transport_error(t.url, fmt::format("redirect to a refused scheme: {}", next->url),
                                            TransportFailure::scheme);
                return 0;
            }
            // An https address may not lead to plain http; any other pair of allowed schemes may.
            const auto current = parse_url(t.url, nullptr);
            if (current && current->scheme == "https" && next->scheme == "http") {
                t.failure =
                    transport_error(t.url, fmt::format("redirect from https to http refused: {}", next->url),
                                    TransportFailure::scheme);
                return 0;
            }
            // The redirect head is not given to on_head, and on_write drops its body;
            // process_messages follows the address once this response completes.
            t.redirect_to = next->url;
            return len;
        }
    }

    // Set before on_head runs: later header lines are then treated as trailers, and on_write
    // begins passing the body on.
    t.head_done = true;
    if (t.handlers.on_head) {
        // on_head may reject the head, for example by its status; returning 0 then stops the
        // transfer with that error.
        if (auto status_ok = t.handlers.on_head(t.head); !status_ok) {
            t.failure = std::move(status_ok).error();
            return 0;
        }
    }
    return len;
}

// Delivers body bytes only for the final response whose head was accepted. On
// CURL_WRITEFUNC_PAUSE, libcurl keeps this chunk and offers it again once the transfer is resumed.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    t.last_activity = Clock::now();
    if (t.redirect_to || !t.head_done || !t.handlers.on_data) return len;  // a redirect's body is dropped
    auto action = t.handlers.on_data(std::string_view(data, len));
    if (!action) {
        t.failure = std::move(action).error();
        return CURL_WRITEFUNC_ERROR;
    }
    // A paused transfer is exempt from the stall check until a resume command clears the flag; the
    // overall time limit still applies.
    if (*action == DataAction::pause) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    return len;
}

// libcurl calls this once a connection stands, just before the request is sent; `connected` lets
// timeouts tell a failed connection from a slow answer.
int on_prereq(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Over https, a request waits for a connection to the same server that is being
// set up, to learn whether it can share it, rather than opening one more. Plain
// http never multiplexes, and waiting there would hold every request behind the
// first answer.
void wait_for_multiplexing(CURL* easy, std::string_view scheme) {
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, scheme == "https" ? 1L : 0L);
}

// Applies the request's address, method, body and headers to the handle.
void apply_request(Transfer& t) {
    // Runs for the first request and again on every redirect hop, so method, body and headers are
    // always rebuilt from `t.request` as it now stands.
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
    if (t.request.method == Method::post) {
        curl_easy_setopt(t.easy, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so `t.request.body` must stay unchanged while the
        // transfer runs; the explicit size sends a body containing zero bytes in full.
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, t.request.body.data());
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
    } else {
        // Switches the handle back to GET after a POST has been turned into a GET by a redirect.
        curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    }
    // The list from an earlier hop is freed and rebuilt; the new one is given to the handle at the
    // end.
    if (t.header_list != nullptr) {
        curl_slist_free_all(t.header_list);
        t.header_list = nullptr;
    }
    for (const auto& h : t.request.headers) {
        // libcurl sends "Name;" as a header with an empty value, whereas "Name:" with nothing
        // after it would remove the header.
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        // If appending fails, the list built so far is kept and this header is left out.
        if (curl_slist* next = curl_slist_append(t.header_list, line.c_str())) t.header_list = next;
    }
    // No waiting for "100 Continue" before a body.
    if (curl_slist* next = curl_slist_append(t.header_list, "Expect:")) t.header_list = next;
    // A POST carries the content type its request names, and none when it names
    // none (libcurl would add a form type of its own).
    if (t.request.method == Method::post && !find_header(t.request.headers, "Content-Type")) {
        if (curl_slist* next = curl_slist_append(t.header_list, "Content-Type:")) t.header_list = next;
    }
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.header_list);
}

// One mutex guards every kind of shared data, whatever `curl_lock_data` and access mode are asked
// for.
void share_lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)->lock();
}
void share_unlock(CURL*, curl_lock_data, void* user) {
    static_cast<std::mutex*>(user)->unlock();
}

// The detail comes from the handle's error buffer, or from the generic text for the code, with the
// OS error text added when it is not already there. The kind is chosen by curl code and, for
// connect, send, receive and TLS codes, refined by the socket error: CURLE_COULDNT_CONNECT becomes
// `refused` when the OS error is classified as refused, and `connect` when it is classified as
// other.
Error map_curl_error(const Transfer& t, CURLcode code) {
    long os_error = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_error);
    std::string detail =
        t.errbuf[0] != '\0' ? std::string(t.errbuf.data()) : std::string(curl_easy_strerror(code));
    if (os_error != 0) {
        const std::string os_text = platform::socket_error_text(os_error);
        if (detail.find(os_text) == std::string::npos) detail += fmt::format(" ({})", os_text);
    }
    auto by_errno = [os_error](TransportFailure fallback) {
        switch (platform::classify_socket_error(os_error)) {
            case platform::SocketFailure::refused:
                return TransportFailure::refused;
            case platform::SocketFailure::reset:
                return TransportFailure::reset;
            case platform::SocketFailure::aborted:
                return TransportFailure::aborted;
            case platform::SocketFailure::unreachable:
                return TransportFailure::unreachable;
            case platform::SocketFailure::other:
                break;
        }
        return fallback;
    };
    TransportFailure kind = TransportFailure::other;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            kind = TransportFailure::resolve;
            break;
        case CURLE_COULDNT_CONNECT:
            kind = by_errno(TransportFailure::connect);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // A timeout before on_prereq ran means no connection ever stood, so it is reported as
            // a connect failure.
            kind = t.connected ? TransportFailure::timeout : TransportFailure::connect;
            break;
        case CURLE_SEND_ERROR:
            kind = by_errno(TransportFailure::reset);
            break;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            kind = by_errno(TransportFailure::closed_early);
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            kind = by_errno(TransportFailure::tls);
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            kind = TransportFailure::scheme;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            kind = TransportFailure::redirect;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            kind = TransportFailure::cancelled;
            break;
        default:
            kind = TransportFailure::other;
            break;
    }
    // The prefix is added for every closed_early code, whether or not the socket error changed the
    // kind.
    if (kind == TransportFailure::closed_early) {
        detail = fmt::format("connection closed before message completed ({})", detail);
    }
    return transport_error(t.url, std::move(detail), kind);
}

}  // namespace

// What the loops of one client have in common.
struct LoopShared {
    std::optional<std::string> ca_file;
    // TLS sessions and DNS answers, for every loop; connections stay with their loop.
    CURLSH* share = nullptr;
    // Its address is the share handle's lock user data; LoopShared cannot be copied, so that
    // address stays valid.
    std::mutex share_mutex;

    // Atomic because every loop thread adds to these while stats() may read them from any thread.
    std::atomic<std::uint64_t> responses{0};
    std::atomic<std::uint64_t> http2_responses{0};
    std::atomic<std::uint64_t> connections_opened{0};

    LoopShared() = default;
    LoopShared(const LoopShared&) = delete;
    LoopShared& operator=(const LoopShared&) = delete;
    ~LoopShared() {
        if (share != nullptr) curl_share_cleanup(share);
    }
};

// One loop: its thread, its multi handle and the transfers placed on it.
class LoopThread {
public:
    // `owner` and `shared` are held by reference and must outlive this object; Loop::~Loop
    // destroys the loops while both still exist.
    LoopThread(Loop& owner, LoopShared& shared, std::size_t index) : owner_(owner), shared_(shared), index_(index) {}
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Sets up the multi handle and starts the thread; false (with the reason) when
    // either fails.
    bool launch(std::string& why);

    // start, resume and abort may be called from any thread: they only queue a command, and the
    // loop thread acts on it.
    void start(std::unique_ptr<Transfer> transfer) {
        post(Command{Command::Kind::start, transfer->id, std::move(transfer), std::nullopt});
    }
    void resume(TransferId id) { post(Command{Command::Kind::resume, id, nullptr, std::nullopt}); }
    void abort(TransferId id, Error error) { post(Command{Command::Kind::abort, id, nullptr, std::move(error)}); }

private:
    // `transfer` is set only for start and `error` only for abort.
    struct Command {
        enum class Kind : std::uint8_t { start, resume, abort } kind;
        TransferId id = 0;
        std::unique_ptr<Transfer> transfer;  // start
        std::optional<Error> error;          // abort
    };

    void post(Command command);
    void run();
    void handle(Command& command);
    void begin(std::unique_ptr<Transfer> transfer);
    void process_messages();
    void check_stalls(Clock::time_point now);
    int poll_timeout_ms(Clock::time_point now);
    void follow_redirect(Transfer& t);
    void count_response(const Transfer& t);
    void finish(Transfer& t, Result<ResponseHead> result);

    Loop& owner_;
    LoopShared& shared_;
    const std::size_t index_;
    CURLM* multi_ = nullptr;

    // Guards `commands_` and `stopping_`, the only state that other threads touch.
    std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;

    // Loop thread only.
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

// Half the processors, clamped to 1..4: 12 processors give 4, 6 give 3, and 1 gives 1.
unsigned default_loop_count() noexcept {
    return std::clamp(platform::processor_count() / 2, 1U, 4U);
}

// Initialises libcurl, builds the share handle for TLS sessions and DNS answers, and launches only
// the first loop; the others start on demand in started().
Result<std::shared_ptr<Loop>> Loop::create(const ClientOptions& options) {
    if (const CURLcode code = global_init(); code != CURLE_OK) {
        return fail(Error::http(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(code)),
                                std::nullopt, TransportFailure::other));
    }
    auto setup_error = [](std::string_view why) {
        return fail(Error::http(fmt::format("cannot set up the HTTP client: {}", why), std::nullopt,
                                TransportFailure::other));
    };
    std::shared_ptr<Loop> loop(new Loop());
    loop->shared_ = std::make_unique<LoopShared>();
    LoopShared& shared = *loop->shared_;
    if (options.ca_file) {
        std::error_code ec;
        // The error_code overload makes a file that cannot be inspected count as missing rather
        // than throw.
        if (!std::filesystem::is_regular_file(*options.ca_file, ec)) {
            return setup_error(fmt::format("CA file {} does not exist", paths::utf8_text(*options.ca_file)));
        }
        // OpenSSL opens a UTF-8 name by its wide form on Windows.
        shared.ca_file = paths::utf8_text(*options.ca_file);
    }
    shared.share = curl_share_init();
    if (shared.share == nullptr) return setup_error("curl_share_init failed");
    curl_share_setopt(shared.share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(shared.share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(shared.share, CURLSHOPT_USERDATA, &shared.share_mutex);
    curl_share_setopt(shared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

    // A requested count of 0 is raised to 1 on the next line.
    const unsigned count = options.loop_threads.value_or(default_loop_count());
    loop->loops_.resize(std::max(count, 1U));
    // The number of unfinished transfers per loop index; choose() balances on it.
    loop->running_.assign(loop->loops_.size(), 0);
    // The first loop starts now, so that a client that is made can run a request.
    auto first = std::make_unique<LoopThread>(*loop, shared, 0);
    std::string why;
    if (!first->launch(why)) return setup_error(why);
    loop->loops_[0] = std::move(first);
    return loop;
}

Loop::~Loop() {
    // Each loop fails what it still runs; the share handle goes after every transfer.
    for (auto& l : loops_) l.reset();
}

// fetch_add returns the previous value, so concurrent callers get distinct ids.
TransferId Loop::reserve_id() {
    return next_id_.fetch_add(1);
}

// Called from choose() with `mutex_` held; launches the loop at `index` on first use and returns
// nullptr, leaving the slot empty, when it cannot start.
LoopThread* Loop::started(std::size_t index) {
    if (loops_[index]) return loops_[index].get();
    auto loop = std::make_unique<LoopThread>(*this, *shared_, index);
    std::string why;
    if (!loop->launch(why)) return nullptr;
    loops_[index] = std::move(loop);
    return loops_[index].get();
}

// Runs with `mutex_` held. Ties go to the lowest index, so with running_ {2, 0, 0} loop 1 is
// picked. If loop 1 cannot start, both vectors shrink to one entry, and the next pass picks loop
// 0, which runs from creation on. After a shrink, higher indexes are never tried again.
std::size_t Loop::choose(const std::string& origin) {
    if (!origin.empty()) {
        const auto it = origins_.find(origin);
        if (it != origins_.end() && !it->second.spread) return it->second.home;
    }
    for (;;) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < running_.size(); ++i) {
            if (running_[i] < running_[best]) best = i;
        }
        // Loops start in order: one that is not running yet has no transfer, and the
        // first such is the first loop with none.
        if (started(best) != nullptr) {
            // try_emplace leaves an existing entry alone, so an origin already marked as spread
            // keeps that mark.
            if (!origin.empty()) origins_.try_emplace(origin, Origin{best, false});
            return best;
        }
        // No more threads: the loops that run are all there is (the first always runs).
        loops_.resize(best);
        running_.resize(best);
    }
}

// The address is parsed here on the caller's thread only to find the origin; an invalid address is
// still placed on a loop, and begin() reports it there.
void Loop::start(TransferId id, Request request, TransferSettings settings, TransferHandlers handlers) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->request = std::move(request);
    t->settings = settings;
    t->handlers = std::move(handlers);
    t->url = t->request.url;
    t->parts = parse_url(t->url, nullptr);
    t->origin = origin_key(t->parts);
    LoopThread* loop = nullptr;
    {
        const std::lock_guard lock(mutex_);
        const std::size_t index = choose(t->origin);
        // The count and owner entry are recorded before the command is posted, so a resume or
        // abort for this id finds its loop at once.
        ++running_[index];
        owners_.emplace(id, index);
        loop = loops_[index].get();
    }
    loop->start(std::move(t));
}

// Returns nullptr once the transfer has ended, so a resume or abort after completion does nothing.
LoopThread* Loop::owner(TransferId id) {
    const std::lock_guard lock(mutex_);
    const auto it = owners_.find(id);
    return it == owners_.end() ? nullptr : loops_[it->second].get();
}

void Loop::resume(TransferId id) {
    if (LoopThread* loop = owner(id)) loop->resume(id);
}

void Loop::abort(TransferId id, Error error) {
    if (LoopThread* loop = owner(id)) loop->abort(id, std::move(error));
}

// Called on the loop thread as a transfer ends; an unknown id is ignored, so a second call for the
// same id changes nothing.
void Loop::ended(TransferId id) {
    const std::lock_guard lock(mutex_);
    const auto it = owners_.find(id);
    if (it == owners_.end()) return;
    --running_[it->second];
    owners_.erase(it);
}

// Called after each response on an https origin. An origin not answering over HTTP/2 is marked
// spread, so its later requests are balanced across loops; an HTTP/2 answer keeps them on the home
// loop to share the connection.
void Loop::learned(const std::string& origin, bool http2, std::size_t index) {
    const std::lock_guard lock(mutex_);
    // An origin first reached through a redirect keeps its connection where it was made.
    auto [it, added] = origins_.try_emplace(origin, Origin{index, false});
    // Updated on every response, so the mark follows the latest answer from that origin.
    it->second.spread = !http2;
}

// Each counter is loaded separately, so the three values may come from slightly different moments.
ClientStats Loop::stats() const noexcept {
    return ClientStats{shared_->responses.load(), shared_->http2_responses.load(),
                       shared_->connections_opened.load()};
}

// The multi handle exists before the thread starts, so run() never sees it null; if the thread
// fails to start, the destructor still frees the handle.
bool LoopThread::launch(std::string& why) {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
        why = "curl_multi_init failed";
        return false;
    }
    // The multi handle shares connections and DNS answers between its transfers;
    // transfers to a server that speaks HTTP/2 share its connection as streams.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        why = e.what();
        return false;
    }
    return true;
}

void LoopThread::count_response(const Transfer& t) {
    long connects = 0;
    // Counts the connections this easy handle opened during its last run; a redirect hop counts
    // again on its own completion.
    if (curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
        shared_.connections_opened.fetch_add(static_cast<std::uint64_t>(connects));
    }
    if (t.head.status <= 0) return;  // no answer
    shared_.responses.fetch_add(1);
    long version = 0;
    const bool http2 =
        curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version == CURL_HTTP_VERSION_2_0;
    if (http2) shared_.http2_responses.fetch_add(1);
    // Only https transfers have an origin key, so plain http never pins or spreads.
    if (!t.origin.empty()) owner_.learned(t.origin, http2, index_);
}

// Stops the thread, which fails its active transfers as cancelled before it returns. Starts still
// queued are then answered here; queued resume and abort commands are dropped. The multi handle is
// freed last, after every easy handle has left it.
LoopThread::~LoopThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    // Starts that arrived after the loop ended still get their answer.
    std::deque<Command> rest;
    {
        const std::lock_guard lock(mutex_);
        rest.swap(commands_);
    }
    // Each leftover start gives its slot back to Loop before on_done is called.
    for (auto& c : rest) {
        if (c.kind == Command::Kind::start && c.transfer) {
            owner_.ended(c.transfer->id);
            if (c.transfer->handlers.on_done) {
                c.transfer->handlers.on_done(fail(cancelled_request_error(c.transfer->request.url)));
            }
        }
    }
    rest.clear();
    active_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void LoopThread::post(Command command) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        wake = commands_.empty();
        commands_.push_back(std::move(command));
    }
    // Commands already waiting have woken the loop, which takes them all at once.
    if (wake) curl_multi_wakeup(multi_);
}

// Each pass takes the whole queue, handles it, runs libcurl, reads finished transfers, enforces
// deadlines, then sleeps in curl_multi_poll until socket activity, a wakeup or the computed
// timeout.
void LoopThread::run() {
    for (;;) {
        std::deque<Command> batch;
        bool stop = false;
        {
            const std::lock_guard lock(mutex_);
            batch.swap(commands_);
            stop = stopping_;
        }
        for (auto& c : batch) handle(c);
        // The batch is handled before the stop check, so starts taken in the last batch are begun
        // and then failed as cancelled below.
        if (stop) break;

        int running = 0;
        curl_multi_perform(multi_, &running);
        process_messages();
        check_stalls(Clock::now());
        curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(Clock::now()), nullptr);
    }
    // Ids are copied first because finish() erases from active_.
    std::vector<TransferId> ids;
    ids.reserve(active_.size());
    for (const auto& [id, t] : active_) ids.push_back(id);
    for (const TransferId id : ids) {
        if (auto it = active_.find(id); it != active_.end()) {
            finish(*it->second, fail(cancelled_request_error(it->second->url)));
        }
    }
}

// A resume for a transfer that is not paused, and any command for an id that has already finished,
// is ignored.
void LoopThread::handle(Command& command) {
    switch (command.kind) {
        case Command::Kind::start:
            begin(std::move(command.transfer));
            break;
        case Command::Kind::resume: {
            const auto it = active_.find(command.id);
            if (it == active_.end() || !it->second->paused) break;
            Transfer& t = *it->second;
            t.paused = false;
            t.last_activity = Clock::now();
            // libcurl may hand the held body data to on_write from inside this call.
            curl_easy_pause(t.easy, CURLPAUSE_CONT);
            break;
        }
        case Command::Kind::abort: {
            const auto it = active_.find(command.id);
            if (it == active_.end()) break;
            finish(*it->second, fail(std::move(*command.error)));
            break;
        }
    }
}

// The transfer enters active_ before any check, so finish() can find it on every failure path
// below.
void LoopThread::begin(std::unique_ptr<Transfer> owned) {
    Transfer& t = *owned;
    const TransferId id = t.id;
    active_.emplace(id, std::move(owned));
    t.last_activity = Clock::now();
    // The time limit is fixed here and is not reset by redirects.
    t.give_up_at = t.last_activity + t.settings.time_limit;

    const auto& parts = t.parts;
    if (!parts) {
        finish(t, fail(transport_error(t.url, "invalid URL", TransportFailure::other)));
        return;
    }
    if (!allowed_scheme(parts->scheme)) {
        finish(t, fail(transport_error(t.url, fmt::format("URL scheme \"{}\" is not allowed", parts->scheme),
                                       TransportFailure::scheme)));
        return;
    }

    t.easy = curl_easy_init();
    if (t.easy == nullptr) {
        finish(t, fail(transport_error(t.url, "curl_easy_init failed", TransportFailure::other)));
        return;
    }
    CURL* e = t.easy;
    // Lets process_messages get from a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps libcurl from using signals, which is required when it runs on threads other than the
    // main one.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf.data());
    // Limits the protocols libcurl itself will use, in addition to the scheme checks made here.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each one can be checked
    // before a request goes out.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl sends Accept-Encoding: gzip and decodes the answer, so on_data receives decoded
    // bytes.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    // HTTP/2 is asked for over TLS only (no cleartext upgrade).
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Sets the pipewait behaviour for the first request; follow_redirect sets it again for each
    // new scheme.
    wait_for_multiplexing(e, parts->scheme);
    // Only the connect phase is timed by libcurl; the time limit and the stall timeout are
    // enforced by check_stalls.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.settings.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    char* const no_path = nullptr;
    if (shared_.ca_file) {
        // The given CA is the only one trusted.
        curl_easy_setopt(e, CURLOPT_CAINFO, shared_.ca_file->c_str());
        // A null path clears the CA folder, so only the given file is read.
        curl_easy_setopt(e, CURLOPT_CAPATH, no_path);
    } else {
        // The system's certificate store on Windows (the CA bundle stays in use on Linux,
        // where the option has no effect).
        curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
        if (platform::system_store_is_the_only_trust()) {
            // A CA file or folder that curl was built with names a path of the build
            // machine, which on Windows is a folder below the current drive's root that
            // any local user may create: none is read.
            curl_easy_setopt(e, CURLOPT_CAINFO, no_path);
            // With both cleared, only the native store switched on above is used.
            curl_easy_setopt(e, CURLOPT_CAPATH, no_path);
        }
    }
    curl_easy_setopt(e, CURLOPT_SHARE, shared_.share);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(receive_buffer_bytes));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    apply_request(t);

    // `added` stays false on failure, so finish() does not try to remove a handle that was never
    // attached.
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
        finish(t, fail(transport_error(t.url, "curl_multi_add_handle failed", TransportFailure::other)));
        return;
    }
    t.added = true;
}

// Reuses the same easy handle and Transfer; the handle leaves the multi handle before its options
// change and is added again at the end.
void LoopThread::follow_redirect(Transfer& t) {
    curl_multi_remove_handle(multi_, t.easy);
    t.added = false;

    // Moved out before the reset, which would otherwise clear it.
    const std::string next = std::move(*t.redirect_to);
    t.redirect_to.reset();
    const auto& from = t.parts;
    auto to = parse_url(next, nullptr);
    // The redirect's status decides the method: 307 and 308 keep a POST with its body, as do 301
    // and 302 after a GET.
    const int status = t.head.status;

    // 303 always, and 301/302 after a POST, continue as GET without the body.
    if (t.request.method == Method::post && (status == 303 || status == 301 || status == 302)) {
        t.request.method = Method::get;
        t.request.body.clear();
        std::erase_if(t.request.headers, [](const Header& h) {
            return iequals(h.name, "Content-Type") || iequals(h.name, "Content-Length");
        });
    }
    // Credentials are for the origin they were given for.
    if (!from || !to || from->scheme != to->scheme || from->host != to->host || from->port != to->port) {
        // Comparison uses the lowercased scheme and host and the default-filled port; when either
        // address failed to parse, the credentials are removed as well.
        std::erase_if(t.request.headers, [](const Header& h) {
            return iequals(h.name, "Authorization") || iequals(h.name, "Cookie");
        });
    }

    // on_header checked this hop against max_redirects before setting redirect_to.
    ++t.redirects;
    t.url = next;
    if (to) wait_for_multiplexing(t.easy, to->scheme);
    t.origin = origin_key(to);
    t.parts = std::move(to);
    t.head = ResponseHead{};
    t.head_done = false;
    t.connected = false;
    // Clears the text of the previous hop, so map_curl_error falls back to the generic text unless
    // libcurl writes a new one.
    t.errbuf[0] = '\0';
    apply_request(t);
    if (curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
        finish(t, fail(transport_error(t.url, "curl_multi_add_handle failed", TransportFailure::other)));
        return;
    }
    t.added = true;
}

// Checks run in order: an error from our own callbacks comes first, since libcurl then reports
// only a write or abort code; then curl errors, a pending redirect, a missing head, and finally
// success.
void LoopThread::process_messages() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
        if (t == nullptr) continue;
        count_response(*t);
        // `failure` is consumed here, so it never leaks into a later hop.
        if (t->failure) {
            finish(*t, fail(std::move(*t->failure)));
        } else if (code != CURLE_OK) {
            finish(*t, fail(map_curl_error(*t, code)));
        } else if (t->redirect_to) {
            follow_redirect(*t);
        } else if (!t->head_done) {
            // The response ended without a final head being handed over.
            finish(*t, fail(transport_error(t->url,
                                            "connection closed before message completed (no response head)",
                                            TransportFailure::closed_early)));
        } else {
            // Copied before finish(), which destroys the Transfer that holds the head.
            ResponseHead head = t->head;
            finish(*t, std::move(head));
        }
    }
}

// Ids are collected first because finish() erases from active_. A transfer past its time limit is
// failed for that reason, even when it has also stalled; a stall before any connection stood is
// reported as a connect failure.
void LoopThread::check_stalls(Clock::time_point now) {
    std::vector<TransferId> stalled;
    std::vector<TransferId> overdue;
    for (const auto& [id, t] : active_) {
        if (now >= t->give_up_at) {
            overdue.push_back(id);
        } else if (!t->paused && now - t->last_activity >= t->settings.stall_timeout) {
            // Paused transfers are never listed here, only under the time limit.
            stalled.push_back(id);
        }
    }
    for (const TransferId id : overdue) {
        Transfer& t = *active_.at(id);
        const auto ms = t.settings.time_limit.count();
        finish(t, fail(transport_error(t.url, fmt::format("no complete reply within {} ms (operation timed out)", ms),
                                       TransportFailure::timeout)));
    }
    for (const TransferId id : stalled) {
        Transfer& t = *active_.at(id);
        const auto ms = t.settings.stall_timeout.count();
        if (t.connected) {
            finish(t, fail(transport_error(
                          t.url, fmt::format("no data received for {} ms (operation timed out)", ms),
                          TransportFailure::timeout)));
        } else {
            finish(t, fail(transport_error(t.url, fmt::format("Connection timed out after {} ms", ms),
                                           TransportFailure::connect)));
        }
    }
}

// Waits at most one second, less if libcurl asks for less, and wakes 1 ms past the nearest
// deadline so that `now` has passed it. With no libcurl timer and a stall deadline 250 ms away,
// the wait is 251 ms; a deadline already past gives 0.
int LoopThread::poll_timeout_ms(Clock::time_point now) {
    long curl_ms = -1;
    curl_multi_timeout(multi_, &curl_ms);
    long wait = curl_ms < 0 ? 1000 : std::min<long>(curl_ms, 1000);
    for (const auto& [id, t] : active_) {
        const auto overdue_in = std::chrono::duration_cast<std::chrono::milliseconds>(t->give_up_at - now).count();
        wait = std::min<long>(wait, std::max<long>(overdue_in + 1, 0));
        if (t->paused) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              t->last_activity + t->settings.stall_timeout - now)
                              .count();
        wait = std::min<long>(wait, std::max<long>(left + 1, 0));
    }
    // curl_multi_poll takes an int; any negative value is raised to 0.
    return static_cast<int>(std::max<long>(wait, 0));
}

// Does nothing for an id no longer in active_, so a second finish for the same transfer is
// harmless. The handle leaves the multi handle, Loop is told, and on_done runs once. The Transfer,
// with its easy handle, is freed when `owned` goes out of scope after that.
void LoopThread::finish(Transfer& t, Result<ResponseHead> result) {
    auto it = active_.find(t.id);
    if (it == active_.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    active_.erase(it);
    if (owned->added) {
        curl_multi_remove_handle(multi_, owned->easy);
        owned->added = false;
    }
    owner_.ended(owned->id);
    if (owned->handlers.on_done) {
        auto on_done = std::move(owned->handlers.on_done);
        // The other handlers are released before on_done runs, so nothing they hold outlives the
        // answer.
        owned->handlers = {};
        on_done(std::move(result));
    }
}

}  // namespace shared::http::detail
