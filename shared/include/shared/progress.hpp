#pragma once
// How long-running work tells whoever watches it what it is doing and how far it
// has come. The work never knows who watches; it holds a shared pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace shared {

class LangMessage;

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void set_message(const LangMessage& message) = 0;
    // The total becomes n, the current count 0, and the done flag is cleared.
    virtual void set_total(std::uint64_t n) = 0;
    virtual void inc(std::uint64_t n) = 0;
    virtual void finish() = 0;
    virtual void reset() = 0;
    // A label and a divisor for showing the counts ("MB", 1048576), or none.
    virtual void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>> unit) = 0;
};

// The reporter that shows nothing.
class NullProgress final : public ProgressReporter {
public:
    void set_message(const LangMessage&) override {}
    void set_total(std::uint64_t) override {}
    void inc(std::uint64_t) override {}
    void finish() override {}
    void reset() override {}
    void set_unit_label(std::optional<std::pair<std::string, std::uint64_t>>) override {}
};

inline std::shared_ptr<ProgressReporter> null_progress() { return std::make_shared<NullProgress>(); }

}  // namespace shared
