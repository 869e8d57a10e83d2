#pragma once

#include <chrono>
#include <mutex>

namespace zandrel {

// The source of time for everything that stamps, times out or schedules, so that tests choose the time.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, for stamps that people read; it may jump when the system clock is set.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time, for measuring intervals and deadlines.
    virtual std::chrono::steady_clock::time_point uptime() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point uptime() const override;
};

// Time that moves only when a test moves it; safe to read and advance from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = {},
                         std::chrono::steady_clock::time_point uptimeStart = {});

    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point uptime() const override;

    // Moves both times forward together; throws std::invalid_argument for a negative step,
    // which would break the promise that uptime never goes back.
    void advance(std::chrono::nanoseconds step);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    std::chrono::steady_clock::time_point uptime_;
};

}  // namespace zandrel
