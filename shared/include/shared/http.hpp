#pragma once
// HTTP requests for everything the launcher fetches.
//
// A Client owns a few event loop threads that drive its transfers, so that
// connections, DNS answers and TLS sessions are shared by the requests made through
// it, from any number of threads at once. A request goes to the loop with the fewest
// transfers running (the first of equals), so requests made one after another reuse
// one connection. Over HTTPS it offers HTTP/2, and where a server takes it, requests
// to that server all go to one loop and share one connection (a new request waits
// for a connection being set up rather than opening another). The rules are the
// same for every caller:
//   - only http and https, for the request and for every redirect, and never a
//     redirect from https to http;
//   - redirects are followed, at most 10 in a row, unless the request says otherwise
//     (303, and 301/302 after a POST, continue as GET without the body; Authorization
//     and Cookie headers are not carried to another origin);
//   - gzip is requested and decoded: bodies are always the decoded bytes;
//   - certificates are always verified (a CA file can be given, for tests);
//   - no byte for `stall_timeout` (4 seconds by default), response head included,
//     ends the transfer as a timeout; establishing the connection has its own limit,
//     and a caller may bound the whole request as well (`time_limit`);
//   - a std::stop_token cancels a transfer at once.
//
// Failures are Error::http values that keep the response status (for status errors)
// and the TransportFailure kind, so callers can tell "no connection" from the rest.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error.hpp"

namespace shared::http {

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The value of the first header called `name` (letter case ignored).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

enum class Method : std::uint8_t { get, post };

struct Request {
    Method method = Method::get;
    std::string url;
    Headers headers;
    std::string body;  // sent with post

    static Request get(std::string url);
    // A form body (application/x-www-form-urlencoded), fields percent-encoded in order.
    static Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
    // A JSON body (application/json), sent as given.
    static Request post_json(std::string url, std::string json);

    Request& with_header(std::string name, std::string value) &;
    Request&& with_header(std::string name, std::string value) &&;
};

struct ResponseHead {
    int status = 0;
    Headers headers;  // of the final response, in the order received
    std::string url;  // the address that answered, after redirects

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
    // The Content-Length header, when present and a number. With gzip it counts the
    // encoded bytes, not the decoded ones.
    std::optional<std::uint64_t> content_length() const;
    // A status error (see status_error) for statuses 400 to 599; success otherwise.
    Status check_status() const;
};

struct Response : ResponseHead {
    std::string body;
};

// Receives the decoded body in order, chunk by chunk. An error stops the transfer
// and becomes its result.
using ChunkSink = std::function<Status(std::string_view chunk)>;

inline constexpr std::chrono::milliseconds default_stall_timeout{4000};
// For exchanges that may wait as long as a server takes (a login's requests): long
// enough to be no limit, short enough for every timer the transfer sets. Only the
// caller's stop token ends them.
inline constexpr std::chrono::milliseconds no_time_limit{std::chrono::hours(24)};
inline constexpr std::chrono::milliseconds default_connect_timeout{4000};
inline constexpr int default_max_redirects = 10;

struct RequestOptions {
    // No byte for this long, from the start of the request (the response head
    // included), is a timeout. Time the caller spends in its sink does not count.
    std::chrono::milliseconds stall_timeout = default_stall_timeout;
    // Establishing the connection (TCP and TLS) may take at most this long.
    std::chrono::milliseconds connect_timeout = default_connect_timeout;
    // The whole request, redirects and time in a slow sink included, may take at most
    // this long; then it ends as a timeout however the bytes come.
    std::chrono::milliseconds time_limit = no_time_limit;
    // Redirects followed in a row; one more fails the request. 0: a redirect response
    // is returned as it is.
    int max_redirects = default_max_redirects;
    // Statuses 400 to 599 fail the request with a status error; the body is dropped.
    bool error_for_status = false;
    // Called with the final head before any chunk of the body; an error stops the
    // transfer and becomes its result.
    std::function<Status(const ResponseHead&)> on_head;
    // Cancels the transfer; it then fails with TransportFailure::cancelled.
    std::stop_token stop;
};

struct ClientOptions {
    // Certificates to trust instead of the system's (a test CA).
    std::optional<std::filesystem::path> ca_file;
    // Threads that run the transfers (see the class comment); by default a few, from
    // the processor count.
    std::optional<unsigned> loop_threads{};
};

// What the transfers of a client have used so far. Every response counts, each
// hop of a redirect too.
struct ClientStats {
    std::uint64_t responses = 0;
    std::uint64_t http2_responses = 0;  // of them, received over HTTP/2
    std::uint64_t connections_opened = 0;

    bool operator==(const ClientStats&) const = default;
};

namespace detail {
class Loop;
}

class Client {
public:
    // Starts the client's first loop thread (the others start when there is work for
    // them). Fails when libcurl cannot be set up, the thread cannot start, or the CA
    // file does not exist.
    static Result<std::shared_ptr<Client>> create(ClientOptions options = {});

    // Stops the loops: transfers still running fail as cancelled.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request and waits for the whole response. Any status is a response
    // unless options.error_for_status says otherwise. Blocks the calling thread.
    Result<Response> send(const Request& request, const RequestOptions& options = {});

    // Sends the request and streams the body to `sink` on the calling thread. The
    // loop buffers a little ahead of a slow sink and then holds the transfer back.
    Result<ResponseHead> send(const Request& request, const RequestOptions& options, const ChunkSink& sink);

    Result<Response> get(std::string url, const RequestOptions& options = {});

    // The counts so far; any thread.
    ClientStats stats() const noexcept;

    // The loops that run the transfers, for the downloads built on this client.
    detail::Loop& loop() const noexcept { return *loop_; }

private:
    explicit Client(std::shared_ptr<detail::Loop> loop);
    std::shared_ptr<detail::Loop> loop_;
};

// The error of a response status: "HTTP status 404 Not Found for <url>", keeping
// the status.
Error status_error(int status, std::string_view url);

// The error of a transfer stopped through its stop token (TransportFailure::cancelled).
Error cancelled_request_error(std::string_view url);

}  // namespace shared::http
