#include "platform/Sleeper.hpp"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "platform/CancellationError.hpp"

namespace zandrel {

namespace {

// Adding a duration near nanoseconds::max() to the current time overflows; a century is forever here.
constexpr std::chrono::nanoseconds longestWait = std::chrono::hours(24 * 365 * 100);

}  // namespace

void SystemSleeper::sleep(std::chrono::nanoseconds duration, const std::stop_token& stopToken) {
    throwIfCancelled(stopToken);
    if (duration <= std::chrono::nanoseconds::zero()) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // Nothing else notifies this variable: only the stop request or the timeout end the wait.
    wakeUp.wait_for(lock, stopToken, std::min(duration, longestWait), [] { return false; });
    throwIfCancelled(stopToken);
}

ManualSleeper::ManualSleeper(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

void ManualSleeper::sleep(std::chrono::nanoseconds duration, const std::stop_token& stopToken) {
    throwIfCancelled(stopToken);
    {
        const std::lock_guard lock(mutex_);
        requested_.push_back(duration);
    }
    if (clock_ && duration > std::chrono::nanoseconds::zero()) {
        clock_->advance(duration);
    }
}

std::vector<std::chrono::nanoseconds> ManualSleeper::requestedDurations() const {
    const std::lock_guard lock(mutex_);
    return requested_;
}

}  // namespace zandrel
