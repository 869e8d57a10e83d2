#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "tensor/StreamContext.hpp"

namespace zandrel {

// Lends each request a stream context of its own for the duration of its body, so that concurrent
// requests queue their work independently. Idle contexts are kept per device type in one
// process-wide pool and reused last-in, first-out; the pool grows to the peak number of
// concurrent requests per type and never shrinks. Any number of threads may call withStream.
class MLXRequestStreams {
public:
    MLXRequestStreams() = delete;

    // Runs `body` on the calling thread with a context for the default device's type installed as
    // its default streams (StreamContext::current()), and returns what it returns. On every way out,
    // a thrown exception included, the context is synchronised and given back to the pool before
    // the result or the exception is passed on. The pool's lock is held only while the pool changes.
    template <typename Body>
    static decltype(auto) withStream(Body&& body) {
        const Loan loan(DefaultDevice::type());
        const StreamContext::Scope scope(loan.context());
        return std::forward<Body>(body)();
    }

    // The number of idle contexts of a device type.
    static std::size_t idleCount(std::optional<DeviceType> deviceType);

private:
    // One context taken from the pool (or made) and given back when the loan ends.
    class Loan {
    public:
        explicit Loan(std::optional<DeviceType> deviceType);
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan();

        StreamContext& context() const noexcept { return *context_; }

    private:
        std::optional<DeviceType> deviceType_;
        std::unique_ptr<StreamContext> context_;
    };
};

}  // namespace zandrel
