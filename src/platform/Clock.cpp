#include "platform/Clock.hpp"

#include <stdexcept>

namespace zandrel {

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::uptime() const {
    return std::chrono::steady_clock::now();
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start,
                         std::chrono::steady_clock::time_point uptimeStart)
    : now_(start), uptime_(uptimeStart) {}

std::chrono::system_clock::time_point ManualClock::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::steady_clock::time_point ManualClock::uptime() const {
    const std::lock_guard lock(mutex_);
    return uptime_;
}

void ManualClock::advance(std::chrono::nanoseconds step) {
    if (step < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("A manual clock cannot move backwards.");
    }
    const std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    uptime_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
}

}  // namespace zandrel
