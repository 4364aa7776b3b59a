#include "support/http_server.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

// httplib.h brings the socket headers of the system (Winsock on Windows).
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

namespace {

namespace fs = std::filesystem;

// Compares header names without regard to case. The cast to unsigned char keeps std::tolower
// defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// --- The test CA -----------------------------------------------------------------

struct PkeyFree {
    // These deleters let the key and certificate handles be freed by OpenSSL on every exit path,
    // including the throws below.
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey make_key() {
    // Each call makes a fresh P-256 EC key, so the CA and the server certificate never share a
    // key.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("test CA: key generation failed");
    return key;
}

// The context names the issuer and the subject, so "hash" and "keyid:always" can be computed from
// their keys. X509_add_ext stores a copy, so the extension made here is freed afterwards.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("test CA: bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (and named
// after `issuer`, or self-signed when it is null).
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
               bool is_ca) {
    Cert cert(X509_new());
    if (!cert) throw std::runtime_error("test CA: X509_new failed");
    // The value 2 means X.509 version 3, the version that can carry the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // The certificate is valid from one hour before now until thirty days after now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Almaroq tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    // With no issuer the certificate signs itself, so its issuer name equals its own subject.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (is_ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Only the leaf certificate gets an authority key identifier, which points at the CA's
        // subject key identifier.
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0)
        throw std::runtime_error("test CA: signing failed");
    return cert;
}

// Writes `cert` when it is non-null, and otherwise `key` as an unencrypted private key. The PEM
// goes into a memory BIO first, and BIO_get_mem_data points into that BIO's buffer, so the bytes
// are copied to the file before the BIO is freed.
void write_pem(const fs::path& path, X509* cert, EVP_PKEY* key) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const bool ok = bio != nullptr &&
                    (cert != nullptr ? PEM_write_bio_X509(bio.get(), cert) == 1
                                     : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    if (!ok) throw std::runtime_error("test CA: PEM write failed for " + path.filename().string());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    write_file(path, std::string_view(data, static_cast<std::size_t>(size)));
}

}  // namespace

// Writes ca.pem, server.pem and server-key.pem into `dir`. The server certificate, serial 2, is
// signed by the CA, serial 1, so a client that trusts ca.pem accepts it.
void make_tls_files(const fs::path& dir) {
    const Pkey ca_key = make_key();
    const Cert ca = make_cert(ca_key.get(), "Almaroq Test CA", 1, nullptr, ca_key.get(), true);
    const Pkey server_key = make_key();
    const Cert server = make_cert(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get(), false);
    write_pem(dir / "ca.pem", ca.get(), nullptr);
    write_pem(dir / "server.pem", server.get(), nullptr);
    write_pem(dir / "server-key.pem", nullptr, server_key.get());
}

// Returns the name a hashed certificate directory uses for `certificate`: its subject-name hash as
// eight lowercase hex digits plus ".0". For example, a hash of 0x1a2b3c4d gives "1a2b3c4d.0".
std::string subject_hash_file_name(const fs::path& certificate) {
    const std::string pem = read_file(certificate);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) throw std::runtime_error("certificate: BIO_new_mem_buf failed");
    const Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) throw std::runtime_error("certificate: not a PEM certificate");
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0",
                  X509_NAME_hash_ex(X509_get_subject_name(cert.get()), nullptr, nullptr, nullptr));
    return name;
}

namespace {

// Decrements the in-flight count when the response (and the provider holding
// this) goes away, however the exchange ended.
struct InFlightGuard {
    explicit InFlightGuard(std::function<void()> on_leave) : leave(std::move(on_leave)) {}
    ~InFlightGuard() { release(); }
    InFlightGuard(const InFlightGuard&) = delete;
    InFlightGuard& operator=(const InFlightGuard&) = delete;
    // The request counts as ended from now on; once only.
    void release() {
        // std::exchange empties `leave` before calling it, so a second release and the destructor
        // do nothing.
        if (leave) std::exchange(leave, nullptr)();
    }
    std::function<void()> leave;
};

}  // namespace

Reply Reply::ok(std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
}

Reply Reply::dripping(std::string body, std::size_t piece_bytes, std::chrono::milliseconds delay) {
    Reply r = ok(std::move(body));
    r.drip_bytes = piece_bytes;
    r.drip_delay = delay;
    return r;
}

Reply Reply::status_only(int status) {
    Reply r;
    r.status = status;
    // The body names the status, so a client that reads the body still gets a short text.
    r.body = "status " + std::to_string(status);
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    // A redirect carries only the Location header and an empty body.
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// Returns the first header whose name matches without regard to case, or an empty string, so a
// missing header and an empty one read the same.
std::string LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return {};
}

struct HttpServerAccess {
    // Sends `body` according to `reply`: pieces, waits, a stall, an early close.
    static bool send_body(HttpServer& server, const Reply& reply, const std::string& body,
                          httplib::DataSink& sink) {
        // A drip size of zero sends the whole body in one write. For example, a 10-byte body with
        // 4-byte drips and a stall at 6 goes out as 4, 2, stall, 4; a close at 5 with no stall
        // sends 4, then 1, then drops the connection.
        const std::size_t piece =
            reply.drip_bytes == 0 ? std::max<std::size_t>(body.size(), 1) : reply.drip_bytes;
        std::size_t sent = 0;
        bool stalled = false;
        for (;;) {
            if (reply.stall_at && !stalled && sent >= *reply.stall_at) {
                stalled = true;
                if (!server.wait_for(reply.stall_for)) return false;
            }
            if (reply.close_at && sent >= *reply.close_at) return false;  // httplib drops the connection
            if (sent >= body.size()) return true;
            std::size_t limit = body.size();
            if (reply.stall_at && !stalled) limit = std::min(limit, *reply.stall_at);
            if (reply.close_at) limit = std::min(limit, *reply.close_at);
            const std::size_t n = std::min(piece, limit - sent);
            // The delay comes only between pieces, so the first piece leaves at once; a stopping
            // server ends the wait and the send.
            if (sent > 0 && reply.drip_delay.count() > 0 && !server.wait_for(reply.drip_delay)) return false;
            if (!sink.write(body.data() + sent, n)) return false;
            sent += n;
        }
    }

    static void handle(HttpServer& server, const httplib::Request& req, httplib::Response& res) {
        // The request enters the in-flight count before it is logged, so in_flight_before holds
        // only the other requests. The guard is a shared_ptr because the content providers below
        // capture it, which keeps the count up until httplib destroys the provider. On the early
        // returns it drops when this function returns.
        const int before = server.enter();
        auto guard = std::make_shared<InFlightGuard>([&server] { server.leave(); });
        {
            LoggedRequest logged;
            logged.remote_port = req.remote_port;
            logged.in_flight_before = before;
            logged.method = req.method;
            logged.path = req.path;
            for (const auto& [k, v] : req.headers) logged.headers.emplace(k, v);
            logged.body = req.body;
            const std::lock_guard lock(server.mutex_);
            server.log_.push_back(std::move(logged));
        }
        {
            const std::lock_guard lock(server.stop_mutex_);
            // seen_ changes under stop_mutex_ and is followed by notify_all, so a reply held in
            // hold for a request count wakes up when enough requests have arrived.
            ++server.seen_;
        }
        server.stop_cv_.notify_all();
        const std::optional<Reply> found = server.take_reply(req.path);
        if (!found) {
            res.status = 404;
            res.set_content("no script for " + req.path, "text/plain");
            return;
        }
        // The reply is copied into shared storage because the provider lambdas run after handle
        // has returned.
        auto reply = std::make_shared<Reply>(*found);
        // A 503 here means the server began stopping while the reply was held.
        if (!server.hold(*reply)) {
            res.status = 503;
            return;
        }
        if (reply->head_delay.count() > 0 && !server.wait_for(reply->head_delay)) {
            res.status = 503;
            return;
        }
        res.status = reply->status;
        for (const auto& [k, v] : reply->headers) res.set_header(k, v);
        // The body is compressed before its size is given to httplib, so the announced length is
        // that of the gzip bytes.
        auto body = std::make_shared<std::string>(reply->gzip ? gzip(reply->body) : reply->body);
        if (reply->gzip) res.set_header("Content-Encoding", "gzip");

        // A raw pointer is enough because the destructor stops the listener and joins its thread
        // before the server goes away.
        HttpServer* self = &server;
        if (reply->chunked) {
            res.set_chunked_content_provider(
                reply->content_type, [self, reply, body, guard](std::size_t, httplib::DataSink& sink) {
                    if (!send_body(*self, *reply, *body, sink)) return false;
                    sink.done();
                    return true;
                });
            return;
        }
        // An empty body with no stall or close needs no provider.
        if (body->empty() && !reply->stall_at && !reply->close_at) {
            res.set_content("", reply->content_type);
            return;
        }
        res.set_content_provider(
            body->size(), reply->content_type,
            [self, reply, body, guard](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset != 0) return true;  // everything went out in the first call
                if (send_body(*self, *reply, *body, sink)) return true;
                // Ended before the client can see the connection close, so that a
                // request the client sends next never counts this one as in flight.
                guard->release();
                return false;
            });
    }
};

// The constructor throws when TLS setup or binding fails. It binds before it starts listening, so
// port_ is known when it returns, and it then waits up to about one second (500 times 2 ms) for
// the listener to report running.
HttpServer::HttpServer(Scheme scheme, int port) : scheme_(scheme) {
    if (scheme_ == Scheme::https) {
        make_tls_files(tls_dir_.path());
        ca_file_ = tls_dir_ / "ca.pem";
        const std::string cert = (tls_dir_ / "server.pem").string();
        const std::string key = (tls_dir_ / "server-key.pem").string();
        auto tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!tls->is_valid()) throw std::runtime_error("test server: TLS setup failed");
        server_ = std::move(tls);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // The workers start here, before the port is handed out: a first request must
    // not wait for threads being created (slow under sanitizers). httplib takes
    // ownership of the pool when it starts listening.
    auto* workers = new httplib::ThreadPool(64);
    server_->new_task_queue = [workers] { return workers; };
    // One connection may serve up to 1000 requests, and an idle connection is closed after one
    // second.
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(1);
    server_->set_tcp_nodelay(true);  // a head and a body in two writes must not wait for an ACK
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        HttpServerAccess::handle(*this, req, res);
    };
    // GET and POST on every path reach the same handler; other methods are not routed.
    server_->Get(".*", handler);
    server_->Post(".*", handler);

    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1" + (port == 0 ? std::string() : ":" + std::to_string(port)));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The stop flag is set and announced before the listener stops, so handler threads blocked in hold
// or wait_for return instead of sitting out their waits; the join then waits for the listening
// thread.
HttpServer::~HttpServer() {
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string HttpServer::base_url() const {
    return (scheme_ == Scheme::https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string HttpServer::url(std::string_view path) const {
    return base_url() + std::string(path);
}

void HttpServer::on(std::string path, Reply reply) {
    on(std::move(path), std::vector<Reply>{std::move(reply)});
}

// Registering a path again replaces its script and starts it from the first reply. An empty list
// is refused because take_reply reads the last element.
void HttpServer::on(std::string path, std::vector<Reply> replies) {
    if (replies.empty()) throw std::invalid_argument("test server: no replies");
    const std::lock_guard lock(mutex_);
    scripts_[std::move(path)] = Script{std::move(replies), 0};
}

// Returns a copy, so a test can inspect it while requests go on.
std::vector<LoggedRequest> HttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return log_;
}

std::size_t HttpServer::count(std::string_view path) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [path](const LoggedRequest& r) { return r.path == path; }));
}

// Returns true when the whole duration passed, and false as soon as the server is stopping.
bool HttpServer::wait_for(std::chrono::milliseconds d) {
    std::unique_lock lock(stop_mutex_);
    return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

// Blocks with no time limit until at least hold_until_seen requests have been seen and, when the
// reply asks for it, the gate is open. It returns false only when the server is stopping.
bool HttpServer::hold(const Reply& reply) {
    std::unique_lock lock(stop_mutex_);
    stop_cv_.wait(lock, [&] {
        return stopping_ || (seen_ >= reply.hold_until_seen && (!reply.hold_for_gate || gate_open_));
    });
    return !stopping_;
}

void HttpServer::open_gate() {
    {
        const std::lock_guard lock(stop_mutex_);
        gate_open_ = true;
    }
    stop_cv_.notify_all();
}

// Closing needs no notify, since no waiter is waiting for the gate to close.
void HttpServer::close_gate() {
    const std::lock_guard lock(stop_mutex_);
    gate_open_ = false;
}

std::optional<Reply> HttpServer::take_reply(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto it = scripts_.find(path);
    if (it == scripts_.end()) return std::nullopt;
    Script& s = it->second;
    // With replies [A, B], successive requests get A, B, B, B: `next` stops at the size and the
    // index is clamped to the last reply.
    const std::size_t index = std::min(s.next, s.replies.size() - 1);
    if (s.next < s.replies.size()) ++s.next;
    return s.replies[index];
}

// Raises the maximum with a compare-exchange loop. A failed exchange reloads `seen`, and the loop
// ends once the stored maximum is at least `now`. The return value is the count before this
// request.
int HttpServer::enter() {
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    return now - 1;
}

void HttpServer::leave() {
    --in_flight_;
}

namespace {
void close_socket(::socket_t socket) {
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}
}  // namespace

// Binds a loopback socket to port 0 so the system picks a free port, reads that port back with
// getsockname, then closes the socket.
int refused_port() {
    const ::socket_t fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == INVALID_SOCKET) throw std::runtime_error("refused_port: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close_socket(fd);
        throw std::runtime_error("refused_port: bind failed");
    }
    const int port = ntohs(addr.sin_port);
    close_socket(fd);  // bound but never listening: nothing accepts on it now
    return port;
}

// A window size of 15 + 16 asks zlib for a gzip wrapper rather than a zlib one. The output is
// sized from deflateBound plus 32 bytes, so a single Z_FINISH call can finish, and Z_STREAM_END
// confirms that it did.
std::string gzip(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    out.resize(zs.total_out);
    return out;
}

}  // namespace test_support
