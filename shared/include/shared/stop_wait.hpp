#pragma once
// Waits that a std::stop_token can end. The standard's stop-token waits of
// condition_variable_any can hang for good with the MinGW runtime of the Windows build,
// so waits go through a plain condition variable in steps of platform::stop_check_interval
// and look at the token between them; that constant's header says why no std::stop_callback
// wakes them either. Where a stop has to reach another stop source, StopRelay passes it on.

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stop_token>

#include "platform/stop_check.hpp"

namespace shared {

using platform::stop_check_interval;

// Waits on `cv` (with `lock` held) until `ready()` holds or `stop` asks; gives ready()
// back, as condition_variable_any's stop-token wait does.
template <class Predicate>
bool wait_or_stop(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::stop_token& stop,
                  Predicate ready) {
    while (!ready()) {
        if (stop.stop_requested()) return false;
        cv.wait_for(lock, stop_check_interval);
    }
    return true;
}

// Sleeps for `duration` unless `stop` asks first; false when it did.
bool sleep_or_stop(std::chrono::milliseconds duration, const std::stop_token& stop);

// Passes one owner's stop on to the stop sources linked to it, for as long as each link
// lives. The owner asks the relay, which asks every linked source under its mutex; a
// link leaves under the same mutex, so a link dropped while the relay is asking waits
// for that mutex only, never on a std::stop_callback's semaphore.
class StopRelay {
public:
    class Link {
    public:
        Link() = default;
        Link(Link&& other) noexcept;
        Link& operator=(Link&& other) noexcept;
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link();

    private:
        friend class StopRelay;
        Link(StopRelay* relay, std::list<std::stop_source>::iterator source) : relay_(relay), source_(source) {}
        void drop() noexcept;

        StopRelay* relay_ = nullptr;
        std::list<std::stop_source>::iterator source_;
    };

    StopRelay() = default;
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;

    // Asks `source` to stop when the relay is asked, or at once when it was asked
    // already. The relay must outlive the link.
    [[nodiscard]] Link link(std::stop_source source);
    // Asks every linked source to stop, now and from then on. Idempotent.
    void request_stop();

private:
    std::mutex mutex_;
    std::list<std::stop_source> sources_;
    bool stopped_ = false;
};

}  // namespace shared
