// The benchmark mirror, run as the benchmarks run it.
#include <gtest/gtest.h>

#ifdef ALMAROQ_MIRROR_SERVER

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shared/http.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Returns a blocking loopback TCP socket connected to the port, or -1 when connecting fails, so
// callers can assert on it.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_get(int fd, const std::string& path) {
    // Connection: close makes the server end the connection after the response, so a reader
    // looping on recv stops at end of stream.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the test process.
    // ASSERT inside this void helper returns only from the helper.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
}

// The server, stopped and reaped at the end.
class MirrorServer {
public:
    // Starts the server on port 0 with one thread, and expects the port it bound as the first line
    // of its standard output.
    explicit MirrorServer(const fs::path& dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {ALMAROQ_MIRROR_SERVER, "--dir", dir.string(), "--port", "0", "--threads", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // If the pipe cannot be made, pid_ stays -1 and port_ stays 0, which the tests' port check
        // catches.
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child, standard output becomes the pipe's write end; if execv fails, _exit(127)
        // ends the child without running the parent's cleanup.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(ALMAROQ_MIRROR_SERVER, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent closes its write end first, so a child that dies before printing gives end of
        // file instead of a hang. The port is then read byte by byte up to the first newline.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        // An empty line leaves the port at 0, which tells the tests that startup failed.
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    // Sends SIGTERM, then waits without WNOHANG so no zombie outlives the test; skipped when
    // ended() has already reaped the child.
    ~MirrorServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would let two objects signal and reap the same child.
    MirrorServer(const MirrorServer&) = delete;
    MirrorServer& operator=(const MirrorServer&) = delete;

    int port() const { return port_; }

    // The exit status when it has ended already, else nothing.
    std::optional<int> ended() {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. Once reaped, pid_ becomes -1
        // so the destructor leaves it alone; status is the raw waitpid status.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(MirrorServer, SurvivesClientsThatGoAwayMidTransfer) {
    test_support::TempDir dir;
    {
        // 32 blocks of 1 MiB give 32 MiB, far more than the 4096 bytes each client reads, so the
        // server is still writing when the reset comes.
        std::ofstream big(dir / "big.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) big << block;
        std::ofstream(dir / "small.txt") << "small";
    }
    MirrorServer server(dir.path());
    ASSERT_GT(server.port(), 0);

    // Each client reads a little of the big file and resets the connection, so the
    // server's next writes meet a dead socket.
    for (int i = 0; i < 10; ++i) {
        const int fd = connect_to(server.port());
        ASSERT_GE(fd, 0);
        send_get(fd, "/big.bin");
        char buffer[4096];
        // At least one byte has to arrive, so the transfer has started before the reset.
        ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
        // SO_LINGER turned on with a zero timeout makes close send a reset instead of an orderly
        // close.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }

    // A new connection after the ten resets shows the server still accepts and serves.
    const int fd = connect_to(server.port());
    ASSERT_GE(fd, 0) << "the server is gone";
    send_get(fd, "/small.txt");
    std::string reply;
    char buffer[4096];
    // Reads until the server closes the connection, collecting the status line, headers and body.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    // The body "small" is the last thing on the wire, after the headers.
    EXPECT_TRUE(reply.ends_with("small")) << reply;
    // nullopt means the process has not exited, so a crash on a dead socket would show up here.
    EXPECT_EQ(server.ended(), std::nullopt);
}

TEST(MirrorServer, ServesHttpsWithTheGivenCertificate) {
    test_support::TempDir tls;
    test_support::make_tls_files(tls.path());
    test_support::TempDir dir;
    // Larger than the pieces bodies go to OpenSSL in, and not a multiple of them.
    std::string big(700 * 1024 + 11, '\0');
    // The pattern i * 7 % 251 makes misplaced or repeated pieces show as a mismatch, which a
    // constant fill would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    test_support::write_file(dir / "big.bin", big);
    test_support::write_file(dir / "small.txt", "small");
    // The certificate and key come from the files that make_tls_files wrote into the tls
    // directory.
    MirrorServer server(dir.path(), {"--cert", (tls / "server.pem").string(), "--key", (tls / "server-key.pem").string()});
    ASSERT_GT(server.port(), 0);

    // ca_file points at the test CA that was written beside the server's certificate.
    auto client = shared::http::Client::create({.ca_file = tls / "ca.pem"});
    ASSERT_TRUE(client.has_value());
    shared::http::RequestOptions options;
    options.stall_timeout = std::chrono::seconds(10);  // TLS set-up on a loaded machine
    options.connect_timeout = std::chrono::seconds(10);
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
    // Twice each on one connection: a response sent in pieces leaves the next one whole.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [path, body] : {std::pair<std::string, std::string>{"/big.bin", big}, {"/small.txt", "small"}}) {
            auto got = (*client)->get(base + path, options);
            ASSERT_TRUE(got.has_value()) << got.error().detailed();
            EXPECT_EQ(got->status, 200);
            // Comparing with == and printing only the size keeps a body of over 700 KiB out of the
            // failure message.
            EXPECT_TRUE(got->body == body) << path << ": " << got->body.size() << " bytes";
        }
    }
    // A single connection across four requests shows the connection was reused after every
    // response.
    EXPECT_EQ((*client)->stats().connections_opened, 1U);
    EXPECT_EQ(server.ended(), std::nullopt);
}

}  // namespace

#else

// When the mirror server is not built, this test name is reported as skipped.
TEST(MirrorServer, SurvivesClientsThatGoAwayMidTransfer) { GTEST_SKIP() << "the benchmarks are not built"; }

#endif
