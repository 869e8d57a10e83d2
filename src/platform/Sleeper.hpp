#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/Clock.hpp"

namespace zandrel {

// Waiting that a stop request cuts short; retry back-off, polling and timers sleep through this seam
// so that tests neither wait for real nor lose determinism.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Returns once the duration has passed; throws CancellationError as soon as stop is requested,
    // including when it was requested before the call.
    virtual void sleep(std::chrono::nanoseconds duration, const std::stop_token& stopToken) = 0;
};

class SystemSleeper final : public Sleeper {
public:
    void sleep(std::chrono::nanoseconds duration, const std::stop_token& stopToken) override;
};

// Sleeps without waiting: records each completed request and moves the attached clock, if any, by it.
class ManualSleeper final : public Sleeper {
public:
    explicit ManualSleeper(std::shared_ptr<ManualClock> clock = nullptr);

    // A cancelled request is neither recorded nor reflected on the clock: it never slept.
    void sleep(std::chrono::nanoseconds duration, const std::stop_token& stopToken) override;

    std::vector<std::chrono::nanoseconds> requestedDurations() const;

private:
    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> requested_;
};

}  // namespace zandrel
