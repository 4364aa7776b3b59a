#pragma once
// The event loops behind a Client. Each loop is one thread with one curl multi
// handle; a transfer runs on one loop from its start to its end. Other threads
// talk to a transfer through commands (start, resume, abort) that wake its loop
// up; the loop talks back through the handlers of the transfer, which it calls on
// its own thread and which must therefore be quick.
//
// One thread receives and decrypts every byte of the transfers on its loop, so a
// client that runs many at once spreads them over a few loops:
//   - a new transfer goes to the loop with the fewest transfers running, the first
//     of equals, so that requests made one after another stay on one loop and
//     reuse its connection;
//   - every transfer to an https origin that speaks HTTP/2, or whose protocol is not
//     known yet, goes to the same loop, where they share one connection as streams;
//     once the origin has answered over HTTP/1.1 its transfers spread like the rest.
// Loops after the first start when they are first given a transfer. The loops
// share TLS sessions and DNS answers; each has its own connections.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/error.hpp"
#include "shared/http.hpp"

namespace shared::http::detail {

// What a data handler did with the bytes it was offered.
enum class DataAction : std::uint8_t {
    consumed,  // taken
    pause,     // not taken: hold the transfer until resume(); the bytes come again then
};

struct TransferHandlers {
    // The final response head, before any body byte. An error ends the transfer.
    std::function<Status(const ResponseHead&)> on_head;
    // Bytes of the decoded body, in order. An error ends the transfer.
    std::function<std::expected<DataAction, Error>(std::string_view)> on_data;
    // Exactly once, at the end, whichever way it ends.
    std::function<void(Result<ResponseHead>)> on_done;
};

struct TransferSettings {
    std::chrono::milliseconds stall_timeout = default_stall_timeout;
    std::chrono::milliseconds connect_timeout = default_connect_timeout;
    int max_redirects = default_max_redirects;
    std::chrono::milliseconds time_limit = no_time_limit;
};

using TransferId = std::uint64_t;

// The most body bytes one call of a data handler is offered.
inline constexpr std::size_t receive_buffer_bytes = std::size_t{64} << 10;

// Loops of a client when its options name no number: a few, from the processor
// count, leaving processors for the threads that take the bytes.
unsigned default_loop_count() noexcept;

class LoopThread;
struct LoopShared;

class Loop {
public:
    static Result<std::shared_ptr<Loop>> create(const ClientOptions& options);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Any thread. An id for start(), known to the caller before any handler runs.
    TransferId reserve_id();
    // Any thread. The handlers run on the thread of the transfer's loop; on_done is
    // always called, also when the loop stops first.
    void start(TransferId id, Request request, TransferSettings settings, TransferHandlers handlers);
    // Any thread. Lets a paused transfer go on. Ignored for a transfer that ended.
    void resume(TransferId id);
    // Any thread. Ends the transfer with `error`, unless it has ended already.
    void abort(TransferId id, Error error);
    // Any thread. The counts of all loops together.
    ClientStats stats() const noexcept;

    // Loop threads: a transfer ended (before its on_done runs, so that the next
    // request of the same caller finds the loop free again).
    void ended(TransferId id);
    // Loop threads: the https `origin` ("https://host:port") answered loop `index`
    // over HTTP/2 or not.
    void learned(const std::string& origin, bool http2, std::size_t index);

private:
    // How the transfers of one https origin are placed.
    struct Origin {
        std::size_t home = 0;  // the loop of all its transfers while `spread` is off
        bool spread = false;   // it answered over HTTP/1.1: no connection to share
    };

    Loop() = default;
    // Under `mutex_`. The loop for a new transfer to `origin` (empty: plain http).
    std::size_t choose(const std::string& origin);
    // Under `mutex_`. Loop `index`, started when it is not yet; nothing when it cannot be.
    LoopThread* started(std::size_t index);
    LoopThread* owner(TransferId id);

    std::unique_ptr<LoopShared> shared_;
    std::atomic<TransferId> next_id_{1};

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<LoopThread>> loops_;  // a fixed number of slots; empty until started
    std::vector<std::size_t> running_;                // transfers per loop
    std::unordered_map<TransferId, std::size_t> owners_;
    std::unordered_map<std::string, Origin> origins_;  // https origins seen
};

}  // namespace shared::http::detail
