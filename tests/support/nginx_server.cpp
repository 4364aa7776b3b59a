/*
 * Starts a real nginx as a child process that serves the files under `root` over HTTPS and HTTP/2
 * on a loopback port. start() first finds the binary. It then writes the test CA, the server
 * certificate and an nginx.conf into the server's own folder and reserves a port. Next it launches
 * nginx in the foreground and polls until the port accepts a connection. Each check start() makes
 * returns an error message; the destructor kills the process and waits for it.
 */
#include "support/nginx_server.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/tcp.hpp"
#include "shared/paths.hpp"
#include "support/http_server.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<fs::path> find_nginx() {
#ifdef _WIN32
    return std::nullopt;  // a Linux program: Debian ships none for Windows
#else
    // Only these two fixed places are checked, not PATH.
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return fs::path(candidate);
    }
    return std::nullopt;
#endif
}

// A configuration string in double quotes.
std::string quoted(const fs::path& path) {
    // Quoting keeps a path with spaces as one value in the configuration.
    return "\"" + shared::paths::utf8_text(path) + "\"";
}

}  // namespace

std::expected<std::unique_ptr<NginxServer>, std::string> NginxServer::start(const fs::path& root) {
    const auto nginx = find_nginx();
    if (!nginx) return std::unexpected("nginx is not installed (Debian package nginx)");

    std::unique_ptr<NginxServer> server(new NginxServer());
    const fs::path dir = server->dir_.path();
    // Writes ca.pem, server.pem and server-key.pem; the CA file is what clients trust.
    make_tls_files(dir);
    server->ca_file_ = dir / "ca.pem";
    fs::create_directories(dir / "tmp");

    // A port the system hands out; nginx binds it once the listener lets go.
    {
        auto listener = platform::tcp::Listener::bind_loopback();
        if (!listener) return std::unexpected("no free port: " + listener.error().message());
        auto port = listener->local_port();
        if (!port) return std::unexpected("no free port: " + port.error().message());
        server->port_ = *port;
    }

    std::string user;
#ifndef _WIN32
    // Started by root, nginx would hand its workers to an account that may not read the folder.
    if (::geteuid() == 0) user = "user root;\n";
#endif
    const fs::path tmp = dir / "tmp";
    // With "daemon off", the master stays the started process, so kill() reaches it. The pid file,
    // error log and temp folders all sit in the server's folder. The high keepalive_requests and
    // http2_max_requests let a long test keep one connection open.
    write_file(dir / "nginx.conf",
               fmt::format(R"({user}daemon off;
master_process on;
worker_processes 1;
pid {pid};
error_log {log} warn;
events {{ worker_connections 256; }}
http {{
  access_log off;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  default_type application/octet-stream;
  keepalive_requests 10000;
  http2_max_requests 10000;
  server {{
    listen 127.0.0.1:{port} ssl http2;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {root};
  }}
}}
)",
                           fmt::arg("user", user), fmt::arg("pid", quoted(dir / "nginx.pid")),
                           fmt::arg("log", quoted(dir / "error.log")), fmt::arg("tmp", shared::paths::utf8_text(tmp)),
                           fmt::arg("port", server->port_), fmt::arg("cert", quoted(dir / "server.pem")),
                           fmt::arg("key", quoted(dir / "server-key.pem")), fmt::arg("root", quoted(root))));

    platform::ProcessOptions options;
    options.program = *nginx;
    // -p sets the prefix folder, -c the configuration, and -e the error log used before the
    // configuration is read.
    options.args = {"-p", shared::paths::utf8_text(dir), "-c", shared::paths::utf8_text(dir / "nginx.conf"), "-e",
                    shared::paths::utf8_text(dir / "error.log")};
    options.output = platform::OutputMode::file;
    options.output_file = dir / "output.txt";
    auto process = platform::ChildProcess::start(options);
    if (!process) return std::unexpected("cannot start nginx: " + process.error().message());
    server->process_.emplace(std::move(*process));

    // Up when the port takes a connection; a bounded number of tries.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (platform::tcp::connect_loopback(server->port_)) return server;
        const auto ended = server->process_->try_wait();
        // An error from try_wait or an exit status both mean nginx is gone; the error log, when
        // there is one, becomes the message.
        if (!ended || *ended) {
            return std::unexpected("nginx ended at start: " +
                                   (fs::exists(dir / "error.log") ? read_file(dir / "error.log") : ""));
        }
        std::this_thread::sleep_for(25ms);
    }
    return std::unexpected("nginx did not listen on port " + std::to_string(server->port_));
}

NginxServer::~NginxServer() {
    if (process_) {
        // The wait is bounded at 10 s and its result ignored, so the destructor cannot hang on
        // nginx.
        process_->kill();
        (void)process_->wait({}, 10s);
    }
}

std::string NginxServer::url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

}  // namespace test_support
