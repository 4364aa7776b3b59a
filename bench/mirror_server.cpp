// A static file server on 127.0.0.1 for the download benchmarks. It serves one
// folder read-only over HTTP/1.1 with keep-alive, optionally waits a fixed time
// before every response (so one machine can stand for a near and a far server),
// and sends file bodies with sendfile, so large files are never loaded whole.
// With a certificate and key it speaks HTTPS instead: bodies then go through
// OpenSSL in pieces read from the file.
//
//   mirror_server --dir <folder> [--port N] [--delay-ms N] [--threads N]
//                 [--cert <pem> --key <pem>]
//
// With --port 0 the system picks a free port. The port in use is printed on its
// own line on standard output as soon as the socket listens, so a script can
// read it. SIGINT and SIGTERM stop the server cleanly.
//
// It is a small epoll server of its own rather than cpp-httplib: the packaged
// cpp-httplib is a prebuilt library whose listen backlog is fixed at 5, and with
// dozens of clients connecting at once the kernel drops their SYNs, so a client
// waits a second for its retry and the benchmark measures the backlog.
//
// Every worker thread runs its own epoll loop over the connections it accepted;
// the listening socket is in every loop with EPOLLEXCLUSIVE. A delayed response
// waits in the worker's timer queue, so waiting costs no thread.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A request head larger than this is refused; benchmark clients send a few hundred bytes.
constexpr std::size_t max_head = 16 * 1024;

// Body bytes read from the file and handed to OpenSSL at a time over HTTPS.
constexpr std::size_t tls_piece = 256 * 1024;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Ssl = std::unique_ptr<SSL, SslFree>;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "mirror_server: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Maps a request target onto the served folder. The query is dropped, escapes are
// decoded, and only plain components are taken (no "", ".", "..", backslash or
// NUL), so a request never reaches outside the folder.
std::optional<fs::path> resolve(const fs::path& root, std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::string decoded;
    decoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%') {
            if (i + 2 >= target.size()) return std::nullopt;
            const int hi = hex_value(target[i + 1]);
            const int lo = hex_value(target[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            decoded.push_back(target[i]);
        }
    }
    fs::path result = root;
    std::size_t pos = 1;
    while (pos <= decoded.size()) {
        const std::size_t next = std::min(decoded.find('/', pos), decoded.size());
        const std::string_view part = std::string_view(decoded).substr(pos, next - pos);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\\') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        result /= part;
        pos = next + 1;
    }
    return result;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

struct Connection {
    Fd socket;
    Ssl tls;                 // HTTPS only
    bool handshaking = false;
    std::uint64_t serial = 0;
    std::string in;          // bytes received and not yet taken as a request
    std::string head;        // response head being sent
    std::size_t head_sent = 0;
    Fd file;                 // body being sent, if any
    off_t file_offset = 0;
    off_t file_end = 0;
    std::string piece;       // over HTTPS: body bytes read and not yet taken by OpenSSL
    std::size_t piece_sent = 0;
    bool keep_alive = true;
    bool waiting = false;    // a parsed request waits for its delay to pass
    bool writing = false;
};

struct Timer {
    Clock::time_point due;
    int fd;
    std::uint64_t serial;
    bool operator>(const Timer& other) const { return due > other.due; }
};

class Worker {
public:
    Worker(const fs::path& root, int listener, int stop_event, std::chrono::milliseconds delay, SSL_CTX* tls)
        : root_(root), listener_(listener), delay_(delay), tls_(tls), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (!epoll_) die("epoll_create1");
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.fd = listener;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener, &ev) != 0) die("epoll_ctl listener");
        ev.events = EPOLLIN;
        ev.data.fd = stop_event;
        stop_event_ = stop_event;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, stop_event, &ev) != 0) die("epoll_ctl stop");
    }

    void run() {
        std::array<epoll_event, 256> events{};
        while (true) {
            const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                       next_timeout_ms());
            if (n < 0) {
                if (errno == EINTR) continue;
                die("epoll_wait");
            }
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
                if (fd == stop_event_) return;
                if (fd == listener_) {
                    accept_all();
                } else {
                    on_event(fd, what);
                }
            }
            fire_timers();
        }
    }

private:
    int next_timeout_ms() const {
        if (timers_.empty()) return -1;
        const auto left = timers_.top().due - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        // Rounded up, so a timer is never fired early.
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

    void accept_all() {
        while (true) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // EAGAIN: another worker took it, or nothing left
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Connection>();
            conn->socket = Fd(fd);
            conn->serial = ++serials_;
            if (tls_ != nullptr) {
                conn->tls.reset(SSL_new(tls_));
                if (!conn->tls || SSL_set_fd(conn->tls.get(), fd) != 1) continue;  // conn closes it
                SSL_set_accept_state(conn->tls.get());
                conn->handshaking = true;
            }
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = fd;
            if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;  // conn closes it
            connections_.emplace(fd, std::move(conn));
        }
    }

    // Drives the TLS handshake on. False when the connection was closed.
    bool handshake(Connection& c) {
        ERR_clear_error();
        const int rc = SSL_do_handshake(c.tls.get());
        if (rc == 1) {
            c.handshaking = false;
            watch(c, EPOLLIN | EPOLLRDHUP);
            return true;
        }
        switch (SSL_get_error(c.tls.get(), rc)) {
            case SSL_ERROR_WANT_READ:
                watch(c, EPOLLIN | EPOLLRDHUP);
                return true;
            case SSL_ERROR_WANT_WRITE:
                watch(c, EPOLLOUT);
                return true;
            default:
                close_connection(c.socket.get());
                return false;
        }
    }

    // Reads into `buffer`: the count, 0 when nothing is there now, -1 when the
    // connection ended or failed.
    static ssize_t read_some(Connection& c, char* buffer, std::size_t size) {
        if (!c.tls) {
            while (true) {
                const ssize_t got = ::recv(c.socket.get(), buffer, size, 0);
                if (got > 0) return got;
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
                return -1;
            }
        }
        ERR_clear_error();
        const int got = SSL_read(c.tls.get(), buffer, static_cast<int>(size));
        if (got > 0) return got;
        const int error = SSL_get_error(c.tls.get(), got);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }

    // Writes from `data`: the count taken, 0 when the socket takes nothing now, -1
    // when the connection failed.
    static ssize_t write_some(Connection& c, const char* data, std::size_t size, bool more) {
        if (!c.tls) {
            while (true) {
                const ssize_t sent = ::send(c.socket.get(), data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
                if (sent > 0) return sent;
                if (sent < 0 && errno == EINTR) continue;
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
                return -1;
            }
        }
        ERR_clear_error();
        const int sent = SSL_write(c.tls.get(), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (sent > 0) return sent;
        const int error = SSL_get_error(c.tls.get(), sent);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }

    void watch(Connection& c, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.socket.get();
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.socket.get(), &ev);
    }

    void close_connection(int fd) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        connections_.erase(fd);
    }

    void on_event(int fd, std::uint32_t what) {
        const auto it = connections_.find(fd);
        if (it == connections_.end()) return;
        Connection& c = *it->second;
        if ((what & (EPOLLERR | EPOLLHUP)) != 0) {
            close_connection(fd);
            return;
        }
        if (c.handshaking) {
            if (!handshake(c) || c.handshaking) return;
            // The first request may have come with the last handshake message.
            what |= EPOLLIN;
        }
        // OpenSSL may need to read to go on writing; the socket is then watched for input.
        const std::uint32_t can_write = c.tls ? (EPOLLOUT | EPOLLIN) : EPOLLOUT;
        if (c.writing && (what & can_write) != 0) {
            if (!send_some(c)) return;
        }
        if (!c.writing && !c.waiting && (what & (EPOLLIN | EPOLLRDHUP)) != 0) {
            if (!receive(c)) return;
            next_request(c);
        }
    }

    // Reads what the socket has. False when the connection was closed.
    bool receive(Connection& c) {
        std::array<char, 16 * 1024> buffer{};
        while (true) {
            const ssize_t got = read_some(c, buffer.data(), buffer.size());
            if (got > 0) {
                c.in.append(buffer.data(), static_cast<std::size_t>(got));
                if (c.in.size() > max_head * 4) break;  // parse before reading more
                continue;
            }
            if (got == 0) return true;
            // End of stream or error: benchmark clients close only when done.
            close_connection(c.socket.get());
            return false;
        }
        return true;
    }

    // Takes the next complete request from the input, if any, and answers it now
    // or after the delay.
    void next_request(Connection& c) {
        const std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (c.in.size() > max_head) close_connection(c.socket.get());
            return;
        }
        const std::string request = c.in.substr(0, end);
        c.in.erase(0, end + 4);
        prepare_response(c, request);
        if (delay_.count() > 0) {
            c.waiting = true;
            // No events while waiting: a peer that goes away shows when the
            // response is sent.
            watch(c, 0);
            timers_.push(Timer{Clock::now() + delay_, c.socket.get(), c.serial});
        } else {
            start_writing(c);
        }
    }

    void fire_timers() {
        const auto now = Clock::now();
        while (!timers_.empty() && timers_.top().due <= now) {
            const Timer t = timers_.top();
            timers_.pop();
            const auto it = connections_.find(t.fd);
            if (it == connections_.end() || it->second->serial != t.serial) continue;
            it->second->waiting = false;
            start_writing(*it->second);
        }
    }

    void prepare_response(Connection& c, const std::string& request) {
        // Request line: METHOD SP TARGET SP VERSION; then header lines.
        const std::size_t line_end = std::min(request.find("\r\n"), request.size());
        const std::string_view line = std::string_view(request).substr(0, line_end);
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos) {
            set_status(c, 400, "Bad Request", false);
            return;
        }
        const std::string_view method = line.substr(0, sp1);
        const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string_view version = line.substr(sp2 + 1);

        bool keep_alive = version == "HTTP/1.1";
        std::size_t pos = line_end;
        while (pos < request.size()) {
            pos += 2;
            const std::size_t next = std::min(request.find("\r\n", pos), request.size());
            const std::string_view header = std::string_view(request).substr(pos, next - pos);
            const std::size_t colon = header.find(':');
            if (colon != std::string_view::npos && iequals(header.substr(0, colon), "connection")) {
                std::string_view value = header.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                if (iequals(value, "close")) keep_alive = false;
                if (iequals(value, "keep-alive")) keep_alive = true;
            }
            pos = next;
        }

        const bool head_only = method == "HEAD";
        if (method != "GET" && !head_only) {
            set_status(c, 405, "Method Not Allowed", keep_alive);
            return;
        }
        const auto path = resolve(root_, target);
        if (!path) {
            set_status(c, 400, "Bad Request", keep_alive);
            return;
        }
        Fd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            set_status(c, 404, "Not Found", keep_alive);
            return;
        }
        c.keep_alive = keep_alive;
        c.head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(info.st_size) +
                 (keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        c.head_sent = 0;
        if (!head_only) {
            c.file = std::move(file);
            c.file_offset = 0;
            c.file_end = info.st_size;
        }
    }

    static void set_status(Connection& c, int code, std::string_view reason, bool keep_alive) {
        c.keep_alive = keep_alive;
        c.head = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
                 "\r\nContent-Length: 0" +
                 (keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        c.head_sent = 0;
        c.file.reset();
    }

    void start_writing(Connection& c) {
        c.writing = true;
        if (!send_some(c)) return;
        if (c.writing) watch(c, EPOLLOUT);
    }

    // Sends as much of the response as the socket takes. When it is complete, goes
    // on with the next request or closes. False when the connection was closed.
    bool send_some(Connection& c) {
        const int fd = c.socket.get();
        while (c.head_sent < c.head.size()) {
            const ssize_t sent =
                write_some(c, c.head.data() + c.head_sent, c.head.size() - c.head_sent, bool(c.file));
            if (sent == 0) return true;
            if (sent < 0) {
                close_connection(fd);
                return false;
            }
            c.head_sent += static_cast<std::size_t>(sent);
        }
        while (c.tls && c.file && (c.piece_sent < c.piece.size() || c.file_offset < c.file_end)) {
            if (c.piece_sent == c.piece.size()) {
                const auto want = std::min<std::size_t>(tls_piece, static_cast<std::size_t>(c.file_end - c.file_offset));
                c.piece.resize(want);
                const ssize_t got = ::pread(c.file.get(), c.piece.data(), want, c.file_offset);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {  // error, or the file shrank under us
                    close_connection(fd);
                    return false;
                }
                c.piece.resize(static_cast<std::size_t>(got));
                c.piece_sent = 0;
                c.file_offset += got;
            }
            const ssize_t sent = write_some(c, c.piece.data() + c.piece_sent, c.piece.size() - c.piece_sent, false);
            if (sent == 0) return true;
            if (sent < 0) {
                close_connection(fd);
                return false;
            }
            c.piece_sent += static_cast<std::size_t>(sent);
        }
        while (c.file && c.file_offset < c.file_end) {
            const auto left = static_cast<std::size_t>(c.file_end - c.file_offset);
            const ssize_t sent = ::sendfile(fd, c.file.get(), &c.file_offset, std::min<std::size_t>(left, 1 << 30));
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (sent <= 0) {  // error, or the file shrank under us
                close_connection(fd);
                return false;
            }
        }
        // Response complete.
        c.file.reset();
        c.piece.clear();
        c.piece_sent = 0;
        c.head.clear();
        c.writing = false;
        if (!c.keep_alive) {
            close_connection(fd);
            return false;
        }
        watch(c, EPOLLIN | EPOLLRDHUP);
        // A pipelined request may already be buffered.
        if (c.in.find("\r\n\r\n") != std::string::npos) next_request(c);
        return connections_.contains(fd);
    }

    const fs::path& root_;
    int listener_;
    int stop_event_ = -1;
    std::chrono::milliseconds delay_;
    SSL_CTX* tls_;
    Fd epoll_;
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t serials_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Static file server on 127.0.0.1 for the download benchmarks"};
    std::string dir;
    int port = 0;
    unsigned delay_ms = 0;
    unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    app.add_option("--dir", dir, "Folder to serve")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", port, "Port to listen on; 0 lets the system pick")
        ->check(CLI::Range(0, 65535));
    app.add_option("--delay-ms", delay_ms, "Fixed wait before every response, in milliseconds")
        ->check(CLI::Range(0u, 600'000u));
    app.add_option("--threads", threads, "Worker threads, each with its own event loop")
        ->check(CLI::Range(1u, 256u));
    std::string cert;
    std::string key;
    auto* cert_option = app.add_option("--cert", cert, "Certificate chain (PEM) to serve HTTPS with")
                            ->check(CLI::ExistingFile);
    auto* key_option = app.add_option("--key", key, "Private key (PEM) of the certificate")->check(CLI::ExistingFile);
    cert_option->needs(key_option);
    key_option->needs(cert_option);
    CLI11_PARSE(app, argc, argv);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(nullptr, SSL_CTX_free);
    if (!cert.empty()) {
        tls.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls || SSL_CTX_use_certificate_chain_file(tls.get(), cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(tls.get()) != 1) {
            std::cerr << "mirror_server: cannot use " << cert << " and " << key << ": "
                      << ERR_reason_error_string(ERR_get_error()) << '\n';
            return 1;
        }
        // Writes stay in the connection's own buffers, which may move between calls.
        SSL_CTX_set_mode(tls.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }

    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) {
        std::cerr << "mirror_server: " << dir << ": " << ec.message() << '\n';
        return 1;
    }

    // A client that goes away mid-transfer must not end the server: sendfile takes
    // no MSG_NOSIGNAL, so a write to a reset connection would raise SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    // Stop signals are taken by one thread with sigwait, so stopping happens in
    // ordinary code. The mask is set before any other thread exists, so every
    // thread inherits it.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) die("socket");
    const int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) die("bind");
    if (::listen(listener.get(), SOMAXCONN) != 0) die("listen");
    socklen_t len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) die("getsockname");

    // Written once to stop: it stays readable, so every worker sees it.
    Fd stop_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_event) die("eventfd");

    const auto delay = std::chrono::milliseconds(delay_ms);
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<Worker>(root, listener.get(), stop_event.get(), delay, tls.get()));
    }
    std::vector<std::thread> running;
    for (auto& w : workers) running.emplace_back([&w] { w->run(); });

    std::cout << ntohs(addr.sin_port) << std::endl;  // flushed: the caller waits for this line

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    const std::uint64_t value = 1;
    if (::write(stop_event.get(), &value, sizeof value) < 0) die("write eventfd");
    for (auto& t : running) t.join();
    return 0;
}
