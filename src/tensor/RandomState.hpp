#pragma once

#include <cstdint>

#include "tensor/Threefry.hpp"

namespace zandrel {

// The key sequence of one request: each draw takes a fresh sub-key by splitting the current key
// and keeping the first half, as the framework's global sequence does. A request creates its own
// state from its seed and passes it where draws happen, so concurrent requests never advance each
// other's sequence; a state is not itself safe to share between threads.
class RandomState {
public:
    // The sequence the framework starts after seeding with `seed`.
    explicit RandomState(std::uint64_t seed) noexcept;

    // A sequence seeded from the wall clock in milliseconds, as the framework starts its own.
    static RandomState fromClock() noexcept;

    // Restarts the sequence from `seed`.
    void seed(std::uint64_t seed) noexcept;

    // The sub-key of the next draw; advances the sequence.
    RandomKey next();

    // The current key (not itself used for drawing).
    const RandomKey& key() const noexcept { return key_; }

    // The framework's process-wide sequence, for callers that explicitly ask for the shared default
    // rather than a request's own state. It starts from the clock; every call takes one lock.
    static void seedDefault(std::uint64_t seed);
    static RandomKey nextDefault();

private:
    RandomKey key_;
};

}  // namespace zandrel
