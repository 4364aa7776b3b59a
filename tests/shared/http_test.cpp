#include "shared/http.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/tls.hpp"
#include "shared/paths.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using shared::TransportFailure;
using shared::http::Client;
using shared::http::Request;
using shared::http::RequestOptions;
using test_support::HttpServer;
using test_support::Reply;

// Requests that should succeed get room to spare on a loaded machine; requests
// that should time out get a short limit against a server that waits far longer.
RequestOptions quick() {
    RequestOptions o;
    o.stall_timeout = 2000ms;
    o.connect_timeout = 2000ms;
    return o;
}

RequestOptions short_limit(std::chrono::milliseconds limit) {
    RequestOptions o;
    o.stall_timeout = limit;
    o.connect_timeout = limit;
    return o;
}

// TLS set-up gets extra room on a loaded machine: without a CA file the Windows
// build reads the whole system certificate store first, which under Wine with
// other test processes running takes seconds.
RequestOptions tls_room() {
    return short_limit(30000ms);
}

std::shared_ptr<Client> make_client(shared::http::ClientOptions options = {}) {
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message());
    return client ? *client : nullptr;
}

class HttpTest : public ::testing::Test {
protected:
    HttpServer server;  // destroyed after the client
    std::shared_ptr<Client> client = make_client();
};

struct StatusCase {
    int status;
    std::string body;
};

TEST_F(HttpTest, ReturnsStatusAndBodyAndFailsOnErrorStatusWhenAsked) {
    const std::vector<StatusCase> cases = {{200, "hello"}, {404, "missing"}, {500, "broken"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/s" + std::to_string(c.status);
        Reply reply = Reply::ok(c.body);
        reply.status = c.status;
        reply.headers.emplace_back("X-Test", "yes");
        server.on(path, reply);

        auto response = client->get(server.url(path), quick());
        ASSERT_TRUE(response.has_value()) << response.error().message();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->header("x-test").value_or(""), "yes");
        EXPECT_EQ(response->url, server.url(path));

        RequestOptions strict = quick();
        strict.error_for_status = true;
        auto checked = client->get(server.url(path), strict);
        if (c.status < 400) {
            EXPECT_TRUE(checked.has_value());
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().origin(), shared::ErrorOrigin::http);
            EXPECT_EQ(checked.error().http_status(), c.status);
            EXPECT_EQ(checked.error().transport(), TransportFailure::none);
            EXPECT_NE(checked.error().message().find(std::to_string(c.status)), std::string::npos);
            EXPECT_NE(checked.error().message().find(server.url(path)), std::string::npos);
        }
    }
}

TEST_F(HttpTest, RequestsGzipAndDecodesIt) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    Reply reply = Reply::ok(text);
    reply.gzip = true;
    server.on("/gz", reply);

    auto response = client->get(server.url("/gz"), quick());
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->body, text);
    EXPECT_EQ(response->header("Content-Encoding").value_or(""), "gzip");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpTest, FollowsTenRedirectsAndRefusesTheEleventh) {
    // /r0 -> /r1 -> ... -> /r<n> (the last one answers).
    auto chain = [this](const std::string& name, int redirects) {
        for (int i = 0; i < redirects; ++i) {
            server.on(
                "/" + name + std::to_string(i),
                Reply::redirect(server.url("/" + name + std::to_string(i + 1)), i % 2 == 0 ? 302 : 301));
        }
        server.on("/" + name + std::to_string(redirects), Reply::ok("end of " + name));
        return server.url("/" + name + "0");
    };

    auto ten = client->get(chain("a", 10), quick());
    ASSERT_TRUE(ten.has_value()) << ten.error().message();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "end of a");
    EXPECT_EQ(ten->url, server.url("/a10"));

    auto eleven = client->get(chain("b", 11), quick());
    ASSERT_FALSE(eleven.has_value());
    EXPECT_EQ(eleven.error().transport(), TransportFailure::redirect);
    EXPECT_EQ(server.count("/b11"), 0U);

    // A caller that follows none gets the redirect itself.
    RequestOptions none = quick();
    none.max_redirects = 0;
    auto raw = client->get(server.url("/a0"), none);
    ASSERT_TRUE(raw.has_value()) << raw.error().message();
    EXPECT_EQ(raw->status, 302);
    EXPECT_EQ(raw->header("Location").value_or(""), server.url("/a1"));
}

TEST_F(HttpTest, RelativeRedirectAndPostToGetOn303) {
    server.on("/form", Reply::redirect("/done", 303));
    server.on("/done", Reply::ok("thanks"));
    auto response =
        client->send(Request::post_form(server.url("/form"), {{"a", "1 2"}, {"b", "x&y"}}), quick());
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->body, "thanks");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=1%202&b=x%26y");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
}

TEST_F(HttpTest, SendsJsonBodiesAndHeaders) {
    server.on("/json", Reply::ok("{}"));
    auto response = client->send(
        Request::post_json(server.url("/json"), R"({"k":1})").with_header("Authorization", "Bearer t"),
        quick());
    ASSERT_TRUE(response.has_value()) << response.error().message();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].body, R"({"k":1})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t");
}

TEST_F(HttpTest, RefusesOtherSchemesForRequestsAndRedirects) {
    server.on("/to-ftp", Reply::redirect("ftp://127.0.0.1/file"));
    server.on("/to-file", Reply::redirect("file:///etc/passwd"));
    for (const std::string path : {"/to-ftp", "/to-file"}) {
        SCOPED_TRACE(path);
        auto response = client->get(server.url(path), quick());
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().transport(), TransportFailure::scheme);
    }
    for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(url);
        auto response = client->get(url, quick());
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().transport(), TransportFailure::scheme);
    }
}

TEST_F(HttpTest, StalledHeadIsATimeout) {
    Reply slow = Reply::ok("late");
    slow.head_delay = 5000ms;
    server.on("/slow", slow);
    auto response = client->get(server.url("/slow"), short_limit(300ms));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().origin(), shared::ErrorOrigin::http);
    EXPECT_EQ(response.error().transport(), TransportFailure::timeout);
}

TEST_F(HttpTest, StallInTheBodyIsATimeoutButASlowDripIsNot) {
    const std::string body(2000, 'd');
    Reply stall = Reply::ok(body);
    stall.stall_at = 100;
    stall.stall_for = 5000ms;
    server.on("/stall", stall);
    auto stalled = client->get(server.url("/stall"), short_limit(300ms));
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().transport(), TransportFailure::timeout);

    // Twenty pieces 100 ms apart: longer than the limit in all, never a gap as long.
    server.on("/drip", Reply::dripping(body, 100, 100ms));
    auto dripped = client->get(server.url("/drip"), short_limit(1000ms));
    ASSERT_TRUE(dripped.has_value()) << dripped.error().message();
    EXPECT_EQ(dripped->body, body);

    // The same drip under a limit for the whole request ends at that limit.
    shared::http::RequestOptions bounded = short_limit(1000ms);
    bounded.time_limit = 300ms;
    auto cut_off = client->get(server.url("/drip"), bounded);
    ASSERT_FALSE(cut_off.has_value());
    EXPECT_EQ(cut_off.error().transport(), TransportFailure::timeout);
}

TEST_F(HttpTest, BodyCutShortAndRefusedConnectionKeepTheirKinds) {
    Reply cut = Reply::ok(std::string(5000, 'c'));
    cut.close_at = 1000;
    server.on("/cut", cut);
    auto closed = client->get(server.url("/cut"), quick());
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().transport(), TransportFailure::closed_early);

    const int port = test_support::refused_port();
    auto refused = client->get("http://127.0.0.1:" + std::to_string(port) + "/x", quick());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().transport(), TransportFailure::refused);
}

TEST_F(HttpTest, StreamsChunksInOrderAndStopsOnASinkError) {
    std::string body;
    for (int i = 0; i < 300000; ++i) body.push_back(static_cast<char>('a' + i % 26));
    server.on("/big", Reply::dripping(body, 50000, 10ms));

    std::string received;
    int chunks = 0;
    std::optional<std::uint64_t> announced;
    RequestOptions options = quick();
    options.on_head = [&announced](const shared::http::ResponseHead& head) -> shared::Status {
        announced = head.content_length();
        return {};
    };
    auto head = client->send(Request::get(server.url("/big")), options,
                             [&](std::string_view chunk) -> shared::Status {
                                 received.append(chunk);
                                 ++chunks;
                                 return {};
                             });
    ASSERT_TRUE(head.has_value()) << head.error().message();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(received, body);
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(announced, body.size());

    auto stopped = client->send(Request::get(server.url("/big")), quick(),
                                [](std::string_view) -> shared::Status { return shared::fail("disk full"); });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message(), "disk full");
}

TEST_F(HttpTest, HeadHandlerCanRefuseTheResponse) {
    server.on("/refuse", Reply::ok("body"));
    RequestOptions options = quick();
    options.on_head = [](const shared::http::ResponseHead&) -> shared::Status {
        return shared::fail("not this one");
    };
    std::string received;
    auto head = client->send(Request::get(server.url("/refuse")), options, [&](std::string_view chunk) {
        received.append(chunk);
        return shared::Status{};
    });
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().message(), "not this one");
    EXPECT_EQ(received, "");
}

TEST(HttpsTest, WorksWithTheTestCaAndFailsAsTlsWithoutIt) {
    HttpServer server(HttpServer::Scheme::https);
    server.on("/secure", Reply::ok("secret"));

    auto trusted = make_client({server.ca_file()});
    auto ok = trusted->get(server.url("/secure"), tls_room());
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    EXPECT_EQ(ok->body, "secret");

    auto system_only = make_client();
    auto refused = system_only->get(server.url("/secure"), tls_room());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().transport(), TransportFailure::tls) << refused.error().message();
}

// Where the system's store is the only trust (Windows), the HTTP library was built with
// no CA file or folder of its own: a built-in one would name a path of the build machine.
TEST(HttpsTest, TheLibraryCarriesNoCaFileOrFolderWhereTheSystemStoreIsTheOnlyTrust) {
    if (!platform::system_store_is_the_only_trust()) {
        GTEST_SKIP() << "the distribution's CA bundle is the library's default and the system's trust";
    }
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    char* file = nullptr;
    char* folder = nullptr;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_CAINFO, &file), CURLE_OK);
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder), CURLE_OK);
    EXPECT_EQ(file, nullptr) << file;
    EXPECT_EQ(folder, nullptr) << folder;
    curl_easy_cleanup(easy);
}

// The build machine's CA file and folder ("/etc/ssl/certs/ca-certificates.crt",
// "/etc/ssl/certs") are read by Windows below the root of the current drive, where any
// local user may create folders. A CA planted there is not trusted: the system's store
// is the only trust. (Wine itself takes such a path for one of the host's file system,
// where nothing is planted; the test plants where Windows reads.)
TEST(HttpsTest, ACaPlantedAtTheBuildMachinesCertificatePathsIsNotTrusted) {
#ifndef _WIN32
    GTEST_SKIP() << "on Linux these paths hold the system's own certificates";
#else
    namespace fs = std::filesystem;
    HttpServer server(HttpServer::Scheme::https);
    server.on("/secure", Reply::ok("secret"));
    // The drive of the temporary folder, which under Wine is the test prefix's own.
    std::error_code ec;
    const fs::path temp = platform::user_temp_dir(ec);
    ASSERT_FALSE(ec) << ec.message();
    const fs::path etc = temp.root_path() / "etc";
    if (fs::exists(etc)) GTEST_SKIP() << "a folder " << shared::paths::utf8_text(etc) << " is already there";
    struct Planted {
        fs::path etc;
        fs::path previous = fs::current_path();
        ~Planted() {
            std::error_code ignored;
            fs::current_path(previous, ignored);
            fs::remove_all(etc, ignored);
        }
    } planted{etc};
    const std::string ca = test_support::read_file(server.ca_file());
    const fs::path bundle = etc / "ssl" / "certs" / "ca-certificates.crt";
    test_support::write_file(bundle, ca);
    test_support::write_file(etc / "ssl" / "cert.pem", ca);
    test_support::write_file(etc / "ssl" / "certs" / test_support::subject_hash_file_name(server.ca_file()),
                             ca);
    // Paths from the root are read from the current drive's.
    fs::current_path(temp);

    auto system_only = make_client();
    auto refused = system_only->get(server.url("/secure"), tls_room());
    ASSERT_FALSE(refused.has_value()) << "the planted CA was trusted";
    EXPECT_EQ(refused.error().transport(), TransportFailure::tls) << refused.error().message();

    // The planted file is a CA that a client told to trust it does trust.
    auto told = make_client({bundle});
    auto ok = told->get(server.url("/secure"), tls_room());
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    EXPECT_EQ(ok->body, "secret");
#endif
}

TEST(HttpsTest, NeverFollowsARedirectFromHttpsToHttp) {
    HttpServer plain;
    plain.on("/landing", Reply::ok("plain"));
    HttpServer secure(HttpServer::Scheme::https);
    secure.on("/down", Reply::redirect(plain.url("/landing")));

    auto client = make_client({secure.ca_file()});
    auto response = client->get(secure.url("/down"), tls_room());
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().transport(), TransportFailure::scheme);
    EXPECT_EQ(plain.count("/landing"), 0U);
}

TEST(HttpClientOptionsTest, MissingCaFileFailsToBuild) {
    auto client = Client::create({std::filesystem::path("/nonexistent/ca.pem")});
    EXPECT_FALSE(client.has_value());
}

TEST_F(HttpTest, StopTokenCancelsAWaitingRequest) {
    Reply slow = Reply::ok("late");
    slow.head_delay = 10000ms;
    server.on("/wait", slow);

    std::stop_source stop;
    RequestOptions options;  // the product's limits: only the token ends this one early
    options.stop = stop.get_token();
    std::jthread canceller([&stop, this] {
        for (int i = 0; i < 500 && server.count("/wait") == 0; ++i) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    auto response = client->get(server.url("/wait"), options);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().transport(), TransportFailure::cancelled);

    // A token that has already asked sends nothing.
    auto again = client->get(server.url("/wait"), options);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().transport(), TransportFailure::cancelled);
    EXPECT_EQ(server.count("/wait"), 1U);
}

// Many transfers at once, short and long ones, under one token that asks to stop at a
// random moment once every caller is about to send: each ends with its whole body or as
// cancelled, and the client goes on serving requests. Rounds are bounded in count and
// time; a lost wake-up would leave a caller waiting for ever.
TEST_F(HttpTest, TransfersCancelledAtRandomMomentsAllEnd) {
    const std::string body(4096, 'b');
    server.on("/short", Reply::ok(body));
    server.on("/long", Reply::dripping(body, 64, 5ms));
    constexpr int rounds = 300;
    constexpr int at_once = 16;
    std::mt19937 random(std::random_device{}());
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < until; ++round) {
        std::stop_source stop;
        std::atomic<int> wrong{0};
        std::atomic<int> sending{0};
        bool all_sending = false;
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < at_once; ++t) {
                threads.emplace_back([&, path = t % 2 == 0 ? "/short" : "/long"] {
                    RequestOptions options = short_limit(30000ms);
                    options.stop = stop.get_token();
                    ++sending;
                    auto r = client->get(server.url(path), options);
                    const bool ended_well = r ? r->body == body : r.error().transport() == TransportFailure::cancelled;
                    if (!ended_well) ++wrong;
                });
            }
            all_sending = test_support::wait_until([&] { return sending == at_once; }, 30s, 1ms);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            stop.request_stop();
        }
        ASSERT_TRUE(all_sending) << "round " << round << ": only " << sending << " of " << at_once << " callers started";
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
    }
    auto after = client->get(server.url("/short"), short_limit(30000ms));
    ASSERT_TRUE(after.has_value()) << after.error().message();
    EXPECT_EQ(after->body, body);
}

TEST_F(HttpTest, ConcurrentCallersShareConnections) {
    server.on("/c", Reply::ok("x"));
    // One after the other: the same connection serves every request.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->get(server.url("/c"), quick()).has_value());
    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    EXPECT_EQ(ports.size(), 1U);
    EXPECT_EQ(client->stats(), (shared::http::ClientStats{.responses = 5, .http2_responses = 0, .connections_opened = 1}));

    // From several threads at once, every request gets its answer.
    std::vector<std::jthread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto r = client->get(server.url("/c"), quick());
                if (r && r->body == "x") ++good;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(good.load(), 80);
    EXPECT_EQ(client->stats().responses, 85U);
}

TEST(HttpLoopsTest, TransfersAtOnceSpreadOverConnectionsAndRequestsInTurnKeepOne) {
    HttpServer server;
    constexpr int at_once = 8;
    Reply held = Reply::ok("held");
    held.hold_until_seen = at_once;  // every request is in flight before any is answered
    server.on("/held", held);
    server.on("/next", Reply::ok("next"));
    auto client = make_client({.ca_file = std::nullopt, .loop_threads = 4});
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < at_once; ++t) {
            threads.emplace_back([&] {
                auto r = client->get(server.url("/held"), short_limit(30000ms));
                if (r && r->body == "held") ++good;
            });
        }
    }
    ASSERT_EQ(good.load(), at_once);
    // Then one at a time: each reuses a connection the client already has.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->get(server.url("/next"), quick()).has_value());

    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(at_once));
    // The counts of every loop add up.
    EXPECT_EQ(client->stats(), (shared::http::ClientStats{.responses = at_once + 5, .http2_responses = 0,
                                                           .connections_opened = at_once}));
}

// The library under the client is built with HTTP/2 on every platform (on Windows
// from source, where leaving it out would go unnoticed).
TEST(HttpLibrary, SpeaksHttp2) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->features & CURL_VERSION_HTTP2, 0) << info->version;
}

TEST(HttpsTest, RequestsAtOnceToAServerWithoutHttp2EachGetTheirAnswer) {
    // Over https a request first waits to learn whether the connection being set up
    // can be shared; a server that speaks only HTTP/1.1 must still serve them all.
    HttpServer server(HttpServer::Scheme::https);
    server.on("/one", Reply::ok("one"));
    auto client = make_client({server.ca_file()});
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 3; ++i) {
                    auto r = client->get(server.url("/one"), tls_room());
                    if (r && r->body == "one") ++good;
                }
            });
        }
    }
    EXPECT_EQ(good.load(), 12);
    const auto stats = client->stats();
    EXPECT_EQ(stats.responses, 12U);
    EXPECT_EQ(stats.http2_responses, 0U);
    EXPECT_GE(stats.connections_opened, 1U);
}

}  // namespace
