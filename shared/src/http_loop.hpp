#pragma once
// The event loop behind a Client: one thread, one curl multi handle, every
// transfer of the client. Other threads talk to it through commands (start,
// resume, abort) that wake it up; it talks back through the handlers of each
// transfer, which it calls on its own thread and which must therefore be quick.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>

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
};

using TransferId = std::uint64_t;

// The most body bytes one call of a data handler is offered.
inline constexpr std::size_t receive_buffer_bytes = std::size_t{64} << 10;

struct Transfer;

class Loop {
public:
    static Result<std::shared_ptr<Loop>> create(const ClientOptions& options);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Any thread. An id for start(), known to the caller before any handler runs.
    TransferId reserve_id();
    // Any thread. The handlers run on the loop thread; on_done is always called, also
    // when the loop stops first.
    void start(TransferId id, Request request, TransferSettings settings, TransferHandlers handlers);
    // Any thread. Lets a paused transfer go on. Ignored for a transfer that ended.
    void resume(TransferId id);
    // Any thread. Ends the transfer with `error`, unless it has ended already.
    void abort(TransferId id, Error error);
    // Any thread.
    ClientStats stats() const noexcept;

private:
    struct Command {
        enum class Kind : std::uint8_t { start, resume, abort } kind;
        TransferId id = 0;
        std::unique_ptr<Transfer> transfer;  // start
        std::optional<Error> error;          // abort
    };

    Loop() = default;
    bool init(const ClientOptions& options, std::string& why);
    void post(Command command);
    void run();
    void handle(Command& command);
    void begin(std::unique_ptr<Transfer> transfer);
    void process_messages();
    void check_stalls(std::chrono::steady_clock::time_point now);
    int poll_timeout_ms(std::chrono::steady_clock::time_point now);
    void follow_redirect(Transfer& t);
    void count_response(void* easy, bool answered);
    void finish(Transfer& t, Result<ResponseHead> result);

    void* multi_ = nullptr;  // CURLM*
    void* share_ = nullptr;  // CURLSH*
    std::optional<std::string> ca_file_;
    std::mutex share_mutex_;

    std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    std::atomic<TransferId> next_id_{1};

    // Written by the loop thread, read by any.
    std::atomic<std::uint64_t> responses_{0};
    std::atomic<std::uint64_t> http2_responses_{0};
    std::atomic<std::uint64_t> connections_opened_{0};

    // Loop thread only.
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

}  // namespace shared::http::detail
