/*
 * Lets sleeps and stop sources respond to a shared stop request. sleep_or_stop sleeps in slices no
 * longer than stop_check_interval, so it sees a request within one slice. StopRelay forwards
 * request_stop to every linked source under its mutex. A source linked after a stop is stopped at
 * once, and the returned Link erases its source when it is dropped, destroyed or moved over.
 */
#include "shared/stop_wait.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace shared {

// Returns true once the full duration has passed and false if a stop came first. With a zero
// duration it returns true unless a stop was already requested.
bool sleep_or_stop(std::chrono::milliseconds duration, const std::stop_token& stop) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, stop_check_interval));
    }
    return false;
}

StopRelay::Link::Link(Link&& other) noexcept
    : relay_(std::exchange(other.relay_, nullptr)), source_(other.source_) {}

// Erases its own source before taking over other's. The other Link is left with no relay, so its
// destructor erases nothing.
StopRelay::Link& StopRelay::Link::operator=(Link&& other) noexcept {
    if (this != &other) {
        drop();
        relay_ = std::exchange(other.relay_, nullptr);
        source_ = other.source_;
    }
    return *this;
}

StopRelay::Link::~Link() { drop(); }

void StopRelay::Link::drop() noexcept {
    if (relay_ == nullptr) return;
    const std::lock_guard lock(relay_->mutex_);
    relay_->sources_.erase(source_);
    relay_ = nullptr;
}

StopRelay::Link StopRelay::link(std::stop_source source) {
    const std::lock_guard lock(mutex_);
    if (stopped_) {
        source.request_stop();
        // An empty Link is returned because no entry was added that would need erasing later.
        return {};
    }
    sources_.push_back(std::move(source));
    // The Link keeps the position of the entry just appended, so drop erases exactly that source.
    return Link(this, std::prev(sources_.end()));
}

void StopRelay::request_stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    for (std::stop_source& source : sources_) source.request_stop();
}

}  // namespace shared
