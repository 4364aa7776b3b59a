#pragma once
// A loopback HTTP (or HTTPS) server for tests, run in the test process.
//
// It binds 127.0.0.1 on a free port and answers each path with scripted replies:
// a status, headers and a body that can come late, drip in pieces, stall, stop in
// the middle with the connection closed, or come gzip-compressed. It logs every
// request and counts the requests in flight (with the highest count seen). For
// HTTPS it makes a test CA and a server certificate for 127.0.0.1 and localhost at
// start; tests hand ca_file() to the client. Every wait inside the server ends
// when the server stops, so the destructor returns promptly.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace httplib {
class Server;
}

namespace test_support {

// Every member has a default, so designated initialisers can name only a few.
struct Reply {
    int status = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string content_type = "application/octet-stream";
    // Wait before the head is sent (a stall of the head when longer than the
    // client's limit).
    std::chrono::milliseconds head_delay{0};
    // The head waits (before head_delay) until the server has seen this many requests
    // in all, this one included, so that requests are known to overlap however slowly
    // they come in ...
    std::size_t hold_until_seen = 0;
    // ... or until the test calls open_gate().
    bool hold_for_gate = false;
    // The body in pieces of this many bytes (0: in one piece) ...
    std::size_t drip_bytes = 0;
    // ... with this wait before every piece after the first.
    std::chrono::milliseconds drip_delay{0};
    // After this many body bytes, nothing more for `stall_for`; then the rest.
    std::optional<std::size_t> stall_at{};
    std::chrono::milliseconds stall_for{10000};
    // After this many body bytes, the connection is closed (the body stays short).
    std::optional<std::size_t> close_at{};
    // The body goes out gzip-compressed, with "Content-Encoding: gzip"; the byte
    // counts above then count compressed bytes.
    bool gzip = false;
    // Chunked transfer encoding instead of a Content-Length.
    bool chunked = false;

    static Reply ok(std::string body);
    // `body` in pieces of `piece_bytes`, `delay` apart.
    static Reply dripping(std::string body, std::size_t piece_bytes, std::chrono::milliseconds delay);
    static Reply status_only(int status);
    static Reply redirect(std::string location, int status = 302);
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    int remote_port = 0;       // the client's end of the connection
    int in_flight_before = 0;  // requests already in flight when this one arrived

    // The first header called `name`, letter case ignored; empty when absent.
    std::string header(std::string_view name) const;
};

class HttpServer {
public:
    enum class Scheme { http, https };

    // `port` 0 takes a free one; another fails when that port is taken.
    explicit HttpServer(Scheme scheme = Scheme::http, int port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string base_url() const;
    // base_url() + path; `path` starts with "/".
    std::string url(std::string_view path) const;

    // The same reply to every request for `path` (the path without its query).
    void on(std::string path, Reply reply);
    // One reply per request in order; the last one answers every further request.
    void on(std::string path, std::vector<Reply> replies);

    // Every request so far, in the order they arrived.
    std::vector<LoggedRequest> requests() const;
    std::size_t count(std::string_view path) const;

    int in_flight() const noexcept { return in_flight_.load(); }
    int max_in_flight() const noexcept { return max_in_flight_.load(); }
    void reset_max_in_flight() noexcept { max_in_flight_.store(in_flight_.load()); }

    // The test CA's certificate (HTTPS only).
    const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

    // Waits for `d` unless the server stops first; false when it stopped.
    bool wait_for(std::chrono::milliseconds d);

    // Lets the replies that hold for the gate go, those waiting now and those to come,
    // until close_gate(). The gate starts closed.
    void open_gate();
    void close_gate();

private:
    struct Script {
        std::vector<Reply> replies;
        std::size_t next = 0;
    };

    std::optional<Reply> take_reply(const std::string& path);
    // Waits as the reply's hold fields say; false when the server stopped first.
    bool hold(const Reply& reply);
    int enter();  // the count before this request
    void leave();

    Scheme scheme_;
    TempDir tls_dir_;
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, Script, std::less<>> scripts_;
    std::vector<LoggedRequest> log_;

    // Guards the stop and what held replies wait on; stop_cv_ wakes them.
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::size_t seen_ = 0;
    bool gate_open_ = false;

    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};

    friend struct HttpServerAccess;
};

// A loopback port that nothing listens on (connections to it are refused).
int refused_port();

// Writes a test CA (ca.pem) and a certificate it signed for 127.0.0.1 and
// localhost (server.pem, with its key in server-key.pem) into `dir`.
void make_tls_files(const std::filesystem::path& dir);

// The name a CA folder gives `certificate` (PEM): its subject's hash, then ".0".
std::string subject_hash_file_name(const std::filesystem::path& certificate);

// `data` compressed in the gzip format.
std::string gzip(std::string_view data);

}  // namespace test_support
