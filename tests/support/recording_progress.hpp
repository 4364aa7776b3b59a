/*
 * Each reporting call takes `mutex` and then appends to or counts into a public field; a test
 * reads the fields afterwards, holding `mutex` itself if work may still be reporting. `reset` and
 * `set_unit_label` record nothing.
 */
#pragma once
// A progress reporter that records what it was told, for tests of work that
// reports progress from other threads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/lang.hpp"
#include "shared/progress.hpp"

namespace test_support {

class RecordingProgress final : public shared::ProgressReporter {
public:
    void set_message(const shared::LangMessage& message) override {
        const std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    void set_total(std::uint64_t n) override {
        const std::lock_guard lock(mutex);
        totals.push_back(n);
    }
    void inc(std::uint64_t n) override {
        const std::lock_guard lock(mutex);
        // `counted` sums the amounts while `increments` counts the calls, so inc(3) then inc(2)
        // leaves counted at 5 and increments at 2.
        counted += n;
        ++increments;
    }
    void finish() override {
        const std::lock_guard lock(mutex);
        ++finishes;
    }
    void reset() override {}
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}

    std::mutex mutex;
    std::vector<shared::LangMessage> messages;
    std::vector<std::uint64_t> totals;
    std::uint64_t counted = 0;
    int increments = 0;
    int finishes = 0;
};

}  // namespace test_support
