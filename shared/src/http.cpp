/*
 * Builds HTTP requests and runs them on a Client whose transfers run on a detail::Loop that the
 * Client holds through a shared pointer. send() starts a transfer with three handlers, which push
 * the head, the body chunks and the final result into a mutex-guarded SyncState. The calling
 * thread waits on the condition variable and handles what arrives in order: head checks first,
 * then chunks to the sink, then the end. A cap on read-ahead pauses the transfer while a slow sink
 * catches up. A stop request, a failing check or a failing sink aborts the transfer and waits for
 * its end before returning.
 */
#include "shared/http.hpp"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "http_loop.hpp"
#include "shared/stop_wait.hpp"

namespace shared::http {

namespace {

char lower(char c) {
    // Only ASCII letters are folded; every other byte compares as it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void percent_encode(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only the RFC 3986 unreserved characters stay as they are. A space becomes %20, not '+',
        // and every other byte, UTF-8 bytes included, becomes %XX with capital digits.
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0x0f]);
        }
    }
}

// Only these statuses have a phrase. Any other status gets an empty one, which status_error then
// leaves out.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

// What the loop thread hands to the thread that called send().
struct SyncState {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by the head handler; the calling thread copies it once, keeping track with its own flag.
    std::optional<ResponseHead> head;
    // Chunks copied out of the loop's callback, waiting for the calling thread to pass them to the
    // sink.
    std::deque<std::string> chunks;
    // Bytes queued since the calling thread last drained the chunks, compared with the read-ahead
    // cap.
    std::size_t queued = 0;
    // True after a chunk was refused with pause, so the drain knows to resume the transfer.
    bool paused = false;
    // Set once, when the transfer ends; it holds either the transfer's error or the final head.
    std::optional<Result<ResponseHead>> done;
};

// How far the loop reads ahead of a slow sink before it holds the transfer.
constexpr std::size_t read_ahead_bytes = std::size_t{1} << 20;

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& h : headers) {
        // The first header whose name matches without case wins, so later duplicates are never
        // seen.
        if (iequals(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

Request Request::get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

Request Request::post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    Request r;
    r.method = Method::post;
    r.url = std::move(url);
    for (const auto& [name, value] : fields) {
        // Pairs are joined with '&', and each name and value is encoded on its own: {a: 1, b: x y}
        // gives "a=1&b=x%20y".
        if (!r.body.empty()) r.body.push_back('&');
        percent_encode(r.body, name);
        r.body.push_back('=');
        percent_encode(r.body, value);
    }
    r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    return r;
}

Request Request::post_json(std::string url, std::string json) {
    Request r;
    r.method = Method::post;
    r.url = std::move(url);
    r.body = std::move(json);
    r.headers.push_back({"Content-Type", "application/json"});
    return r;
}

Request& Request::with_header(std::string name, std::string value) & {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

// The rvalue form lets headers be chained on a temporary, as in
// Request::get(url).with_header(...), and moves the request out.
Request&& Request::with_header(std::string name, std::string value) && {
    headers.push_back({std::move(name), std::move(value)});
    return std::move(*this);
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
    const auto value = header("Content-Length");
    // A missing or empty header means there is no length.
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    // Anything but a whole run of digits gives no length, as do " 12", "+12" and "12abc", and so
    // does a value too large for 64 bits.
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return n;
}

Status ResponseHead::check_status() const {
    // Only 400 to 599 fail; 3xx and every other status pass.
    if (status >= 400 && status <= 599) return fail(status_error(status, url));
    return {};
}

Error status_error(int status, std::string_view url) {
    const std::string_view reason = reason_phrase(status);
    // 404 gives "HTTP status 404 Not Found for <url>", while 418 has no phrase and gives "HTTP
    // status 418 for <url>".
    std::string text = reason.empty() ? fmt::format("HTTP status {} for {}", status, url)
                                      : fmt::format("HTTP status {} {} for {}", status, reason, url);
    return Error::http(std::move(text), status, TransportFailure::none);
}

Error cancelled_request_error(std::string_view url) {
    return Error::http(fmt::format("request to {} cancelled", url), std::nullopt,
                       TransportFailure::cancelled);
}

Client::Client(std::shared_ptr<detail::Loop> loop) : loop_(std::move(loop)) {}

Client::~Client() = default;

ClientStats Client::stats() const noexcept {
    return loop_->stats();
}

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
    ALMAROQ_TRY(auto loop, detail::Loop::create(options));
    return std::shared_ptr<Client>(new Client(std::move(loop)));
}

Result<Response> Client::get(std::string url, const RequestOptions& options) {
    return send(Request::get(std::move(url)), options);
}

Result<Response> Client::send(const Request& request, const RequestOptions& options) {
    std::string body;
    // The whole body is gathered in memory by a sink that only appends.
    ALMAROQ_TRY(ResponseHead head, send(request, options, [&body](std::string_view chunk) -> Status {
                    body.append(chunk);
                    return {};
                }));
    Response response;
    // The head is moved into the response's ResponseHead part, and then the body is added.
    static_cast<ResponseHead&>(response) = std::move(head);
    response.body = std::move(body);
    return response;
}

Result<ResponseHead> Client::send(const Request& request, const RequestOptions& options,
                                  const ChunkSink& sink) {
    // When a stop is already requested, the call fails at once and no transfer is started.
    if (options.stop.stop_requested()) return fail(cancelled_request_error(request.url));

    // Each handler holds its own reference to the state, so the state lives as long as any handler
    // does.
    auto state = std::make_shared<SyncState>();
    detail::TransferHandlers handlers;
    handlers.on_head = [state](const ResponseHead& head) -> Status {
        const std::lock_guard lock(state->mutex);
        state->head = head;
        state->cv.notify_all();
        return {};
    };
    handlers.on_data = [state](std::string_view data) -> std::expected<detail::DataAction, Error> {
        const std::lock_guard lock(state->mutex);
        // Once a full read-ahead is queued, the loop is told to pause and this call queues
        // nothing. The calling thread resumes the transfer after it drains the queue.
        if (state->queued >= read_ahead_bytes) {
            state->paused = true;
            return detail::DataAction::pause;
        }
        state->chunks.emplace_back(data);
        state->queued += data.size();
        state->cv.notify_all();
        return detail::DataAction::consumed;
    };
    handlers.on_done = [state](Result<ResponseHead> result) {
        const std::lock_guard lock(state->mutex);
        state->done.emplace(std::move(result));
        state->cv.notify_all();
    };

    detail::Loop& loop = *loop_;
    // The id is reserved before start so that abort and resume can name this transfer later.
    const detail::TransferId id = loop.reserve_id();
    loop.start(id, request,
               {options.stall_timeout, options.connect_timeout, options.max_redirects, options.time_limit},
               std::move(handlers));

    // Ends the transfer early with `error` and waits until the loop has let go of it.
    auto give_up = [&](Error error) -> Result<ResponseHead> {
        // Called without the state lock held, so the loop's handlers can still take the lock while
        // the abort runs.
        loop.abort(id, error);
        std::unique_lock lock(state->mutex);
        state->cv.wait(lock, [&] { return state->done.has_value(); });
        return fail(std::move(error));
    };

    // The head is handled only once; after that, a stored head no longer wakes the wait.
    bool head_seen = false;
    for (;;) {
        std::unique_lock lock(state->mutex);
        // The loop wakes this wait for every head, chunk and end; the stop is looked at
        // between bounded waits and after each, so a transfer is never slowed by it and a
        // stop ends one that is still running, streaming or not.
        (void)wait_or_stop(lock, state->cv, options.stop, [&] {
            return state->done.has_value() || (!head_seen && state->head) || !state->chunks.empty();
        });
        // A stop counts only while the transfer has not ended. Once the end is recorded, that
        // result is returned instead.
        if (!state->done && options.stop.stop_requested()) {
            lock.unlock();
            return give_up(cancelled_request_error(request.url));
        }
        if (!head_seen && state->head) {
            head_seen = true;
            const ResponseHead head = *state->head;
            // The lock is released before error_for_status and on_head run, so they never block
            // the loop's handlers. Both run before any chunk reaches the sink.
            lock.unlock();
            if (options.error_for_status) {
                if (auto ok = head.check_status(); !ok) return give_up(std::move(ok).error());
            }
            if (options.on_head) {
                if (auto ok = options.on_head(head); !ok) return give_up(std::move(ok).error());
            }
            continue;
        }
        // A failed end is returned at once, and any chunks still queued are never passed to the
        // sink.
        if (state->done && !state->done->has_value()) return fail(std::move(*state->done).error());
        if (!state->chunks.empty()) {
            std::deque<std::string> chunks;
            // Every queued chunk is taken under the lock and the count is reset. The loop can then
            // queue up to a full read-ahead again while these chunks go to the sink.
            chunks.swap(state->chunks);
            state->queued = 0;
            const bool resume = std::exchange(state->paused, false);
            lock.unlock();
            // The transfer is resumed only if a chunk was refused, and the loop is told after the
            // lock is released.
            if (resume) loop.resume(id);
            for (const auto& chunk : chunks) {
                // The first failure from the sink aborts the transfer, and the rest of this batch
                // is dropped.
                if (auto ok = sink(chunk); !ok) return give_up(std::move(ok).error());
            }
            continue;
        }
        // With the head handled and no chunks left, the successful result recorded by on_done is
        // returned.
        return std::move(*state->done);
    }
}

}  // namespace shared::http
