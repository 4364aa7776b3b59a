/*
 * Exercises the loopback TCP wrapper, whose calls return std::expected with an error code instead
 * of throwing. A listener binds to a loopback port, and connections are made to it. Accepts and
 * reads take a stop token, which is empty when passed {}, and may also take a steady-clock
 * deadline. A wait ends with timed_out at the deadline or with operation_canceled on stop. The
 * tests cover a round trip ended by a half-close, timeouts and cancellation, two accepts racing
 * for one connection, and a closed listener.
 */
#include "platform/tcp.hpp"

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::tcp::connect_loopback;
using platform::tcp::Listener;

TEST(LoopbackTcp, CarriesBytesBothWaysAndEndsTheStream) {
    auto listener = Listener::bind_loopback();
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    const auto port = listener->local_port();
    ASSERT_TRUE(port.has_value());
    // The listener reports the port it was actually given, never 0.
    ASSERT_NE(*port, 0);

    auto client = connect_loopback(*port);
    ASSERT_TRUE(client.has_value()) << client.error().message();
    auto server = listener->accept({}, std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(server.has_value()) << server.error().message();

    ASSERT_TRUE(client->write_all("ping").has_value());
    // Half-closes the client's sending side, so that the server's read returns 0 after the four
    // bytes and the loop below ends.
    client->shutdown_send();
    std::string received;
    // A two-byte buffer forces several reads: "ping" arrives as two or more pieces and then a read
    // of 0; the 100 rounds only bound the loop.
    char buffer[2];
    for (int i = 0; i < 100; ++i) {
        auto got = server->read_some(buffer, {}, std::chrono::steady_clock::now() + 10s);
        ASSERT_TRUE(got.has_value()) << got.error().message();
        if (*got == 0) break;
        received.append(buffer, *got);
    }
    EXPECT_EQ(received, "ping");
    ASSERT_TRUE(server->write_all("pong").has_value());
    char reply[8];
    // The test expects a single read to return all four bytes of "pong".
    auto got = client->read_some(reply, {}, std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(reply, *got), "pong");
}

TEST(LoopbackTcp, WaitsEndAtTheDeadlineOrOnStop) {
    auto listener = Listener::bind_loopback();
    ASSERT_TRUE(listener.has_value());
    // With no connection pending, a 20 ms deadline ends the accept with timed_out.
    EXPECT_EQ(listener->accept({}, std::chrono::steady_clock::now() + 20ms).error(), std::errc::timed_out);

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return listener->accept(stop.get_token()); });
    // The stop may be requested before accept begins waiting; the test expects operation_canceled
    // in either order.
    stop.request_stop();
    EXPECT_EQ(waiting.get().error(), std::errc::operation_canceled);

    auto client = connect_loopback(*listener->local_port());
    ASSERT_TRUE(client.has_value());
    char buffer[4];
    // The connection sits unaccepted and nothing is written, so the read ends at its deadline and
    // does not see end of stream.
    EXPECT_EQ(client->read_some(buffer, {}, std::chrono::steady_clock::now() + 20ms).error(), std::errc::timed_out);
}

// Two accepts woken by one connection: the one that finds it taken goes back to
// waiting (and so still sees its stop) instead of blocking inside the system's accept.
TEST(LoopbackTcp, AnAcceptThatFindsTheConnectionGoneKeepsWaiting) {
    auto listener = Listener::bind_loopback();
    ASSERT_TRUE(listener.has_value());
    std::stop_source stop;
    const auto accept_one = [&] { return listener->accept(stop.get_token()); };
    auto first = std::async(std::launch::async, accept_one);
    auto second = std::async(std::launch::async, accept_one);
    auto client = connect_loopback(*listener->local_port());
    ASSERT_TRUE(client.has_value());
    // One of them has the connection; the other may have been woken for it too.
    std::future<std::expected<platform::tcp::Connection, std::error_code>>* loser = nullptr;
    // Polls up to 2000 rounds of about 5 ms each for whichever accept finishes first; the other
    // one is the loser.
    for (int i = 0; i < 2000 && loser == nullptr; ++i) {
        if (first.wait_for(5ms) == std::future_status::ready) loser = &second;
        else if (second.wait_for(0ms) == std::future_status::ready) loser = &first;
    }
    ASSERT_NE(loser, nullptr);
    auto winner = loser == &first ? second.get() : first.get();
    EXPECT_TRUE(winner.has_value());
    stop.request_stop();
    // The loser is still waiting and so sees the stop, which it could not do while blocked inside
    // the system's accept.
    EXPECT_EQ(loser->get().error(), std::errc::operation_canceled);
}

TEST(LoopbackTcp, ClosedListenerRefusesConnectionsAndHoldsItsPortAlone) {
    auto listener = Listener::bind_loopback();
    ASSERT_TRUE(listener.has_value());
    const auto port = *listener->local_port();
    // A second bind to the port the listener holds fails.
    EXPECT_FALSE(Listener::bind_loopback(port).has_value());
    listener->close();
    // Once the listener is closed, connecting to its port is refused.
    EXPECT_FALSE(connect_loopback(port).has_value());
}

}  // namespace
