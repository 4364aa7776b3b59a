// Downloads from a real HTTP/2 server (nginx on 127.0.0.1): many files share one
// connection, and every one arrives whole and checked.
#include "shared/adaptive_download.hpp"
#include "shared/http.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/nginx_server.hpp"
#include "support/sha1.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ad = shared::adaptive_download;
using namespace std::chrono_literals;
using test_support::NginxServer;

// Random bytes, so that nothing along the way can shrink them.
std::string random_bytes(std::mt19937& rng, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

class Http2Download : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = NginxServer::start(root.path());
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
        auto made = shared::http::Client::create({.ca_file = server->ca_file()});
        ASSERT_TRUE(made.has_value()) << made.error().detailed();
        client = *made;
    }

    test_support::TempDir root;  // what nginx serves
    test_support::TempDir out;
    std::unique_ptr<NginxServer> server;
    std::shared_ptr<shared::http::Client> client;
};

TEST_F(Http2Download, ManyFilesShareOneConnectionAndEachIsVerified) {
    // Sizes from empty to past the write-behind limit of one file, so that bodies
    // end inside a write and at its edge, and some transfers are held back.
    std::mt19937 rng(20);
    const std::vector<std::size_t> sizes = {0, 1, 100, 16 * 1024, 64 * 1024 + 7, 256 * 1024, 1024 * 1024 + 3,
                                            3 * 1024 * 1024};
    std::vector<shared::PendingDownload> entries;
    std::vector<std::string> bodies;
    for (int i = 0; i < 64; ++i) {
        const std::size_t size = i < static_cast<int>(sizes.size()) ? sizes[static_cast<std::size_t>(i)]
                                                                     : 1 + rng() % (48 * 1024);
        bodies.push_back(random_bytes(rng, size));
        const std::string name = fmt::format("objects/{:02x}/file-{}", i % 7, i);
        test_support::write_file(root / name, bodies.back());
        entries.push_back({server->url("/" + name), out / name, test_support::sha1_hex(bodies.back())});
    }

    ad::Options options;
    options.client = client;
    options.chunk_timeout = 10s;  // room to spare on a loaded machine
    options.connect_timeout = 10s;
    const auto result = ad::download_all_adaptive(entries, shared::null_progress(), options);
    ASSERT_TRUE(result.has_value()) << result.error().detailed();

    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(test_support::read_file(entries[i].path), bodies[i]) << entries[i].url;
    }
    const shared::http::ClientStats stats = client->stats();
    EXPECT_EQ(stats.responses, entries.size());
    EXPECT_EQ(stats.http2_responses, entries.size());
    EXPECT_EQ(stats.connections_opened, 1U);
}

TEST_F(Http2Download, RequestsFromManyThreadsAtOnceShareOneConnection) {
    // However many loops the client runs, an HTTP/2 server's requests meet on one.
    auto made = shared::http::Client::create({.ca_file = server->ca_file(), .loop_threads = 4});
    ASSERT_TRUE(made.has_value()) << made.error().detailed();
    const std::shared_ptr<shared::http::Client> many = *made;
    test_support::write_file(root / "one.txt", "one");
    constexpr int threads_at_once = 16;
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threads_at_once; ++t) {
            threads.emplace_back([&] {
                shared::http::RequestOptions options;
                options.stall_timeout = 10s;
                options.connect_timeout = 10s;
                auto r = many->get(server->url("/one.txt"), options);
                if (r && r->body == "one") ++good;
            });
        }
    }
    EXPECT_EQ(good.load(), threads_at_once);
    const shared::http::ClientStats stats = many->stats();
    EXPECT_EQ(stats.http2_responses, static_cast<std::uint64_t>(threads_at_once));
    EXPECT_EQ(stats.connections_opened, 1U);
}

}  // namespace
