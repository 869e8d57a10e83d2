#include "tensor/RandomState.hpp"

#include <chrono>
#include <mutex>

#include "tensor/Random.hpp"

namespace zandrel {

namespace {

std::uint64_t clockMilliseconds() noexcept {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

struct SharedSequence {
    std::mutex mutex;
    RandomState state = RandomState::fromClock();
};

SharedSequence& sharedSequence() {
    static SharedSequence sequence;
    return sequence;
}

}  // namespace

RandomState::RandomState(std::uint64_t seed) noexcept : key_(random::key(seed)) {}

RandomState RandomState::fromClock() noexcept {
    return RandomState(clockMilliseconds());
}

void RandomState::seed(std::uint64_t seed) noexcept {
    key_ = random::key(seed);
}

RandomKey RandomState::next() {
    const auto [kept, drawn] = random::split(key_);
    key_ = kept;
    return drawn;
}

void RandomState::seedDefault(std::uint64_t seed) {
    SharedSequence& sequence = sharedSequence();
    const std::lock_guard lock(sequence.mutex);
    sequence.state.seed(seed);
}

RandomKey RandomState::nextDefault() {
    SharedSequence& sequence = sharedSequence();
    const std::lock_guard lock(sequence.mutex);
    return sequence.state.next();
}

}  // namespace zandrel
