#pragma once
// An unbounded first-in-first-out channel from worker threads to the window: any
// number of senders, one receiver that polls without waiting.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace launcher::utils::channel {

template <typename T>
class Channel {
    struct State {
        std::mutex mutex;
        std::deque<T> queue;
    };

public:
    class Sender {
    public:
        // Never waits. A message sent after the receiver is gone is dropped.
        void send(T value) const {
            const std::lock_guard lock(state_->mutex);
            state_->queue.push_back(std::move(value));
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        // The oldest message, or nothing when none is waiting.
        std::optional<T> try_recv() const {
            const std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return std::nullopt;
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace launcher::utils::channel
