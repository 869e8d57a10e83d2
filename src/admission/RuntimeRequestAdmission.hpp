#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>

#include "admission/RuntimeMemoryPressureLevel.hpp"
#include "admission/RuntimeRequestAdmissionSnapshot.hpp"
#include "admission/RuntimeRequestProgress.hpp"
#include "platform/Clock.hpp"

namespace zandrel {

class RuntimeRequestAdmissionLease;

// Decides inside one server when a request may start: at most `maxActiveRequests` at once,
// strictly first in first out, and while anything runs, elevated or critical memory pressure holds
// the rest back. Its state sits behind one mutex; the pressure provider is called under it, so
// the provider must not call back into the admission.
class RuntimeRequestAdmission : public std::enable_shared_from_this<RuntimeRequestAdmission> {
    // Keeps construction to create(), so that every admission is shared and can hand itself to leases.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    using PressureProvider = std::function<RuntimeMemoryPressureLevel()>;

    RuntimeRequestAdmission(ConstructionKey, std::int64_t maxActiveRequests,
                            PressureProvider pressureProvider, std::shared_ptr<const Clock> clock);

    // `maxActiveRequests` must be above 0. Without a provider the pressure is always nominal.
    static std::shared_ptr<RuntimeRequestAdmission> create(std::int64_t maxActiveRequests,
                                                           PressureProvider pressureProvider = nullptr,
                                                           std::shared_ptr<const Clock> clock = nullptr);

    // Waits as long as needed; a stop request before a lease is held ends in CancellationError.
    std::shared_ptr<RuntimeRequestAdmissionLease> acquire(const std::stop_token& stopToken = {});
    // Never queues: a lease now or nothing.
    std::shared_ptr<RuntimeRequestAdmissionLease> tryAcquire();
    RuntimeRequestAdmissionSnapshot snapshot();

    // Runs `operation` under a lease released on every way out; a CancellationError, or a stop
    // request by the end, counts the request as cancelled.
    template <class Operation>
    auto withAdmission(const std::stop_token& stopToken, Operation&& operation);

private:
    friend class RuntimeRequestAdmissionLease;

    struct ActiveRequest {
        RuntimeActiveRequestSnapshot detail;
        std::uint64_t lastEventSequence = 0;
    };
    struct Waiter {
        std::shared_ptr<RuntimeRequestAdmissionLease> granted;
    };

    // All of these run with `mutex_` held.
    bool passesPressure(RuntimeMemoryPressureLevel level) const;
    bool canAdmitNow(bool requireEmptyQueue);
    std::shared_ptr<RuntimeRequestAdmissionLease> admit();
    void drain();
    double now() const;

    // Called through the lease.
    void configure(const std::string& id, const std::string& modelID, bool streaming,
                   std::int64_t requestedMaxTokens, std::int64_t toolCount);
    void recordProgress(const std::string& id, std::uint64_t sequence, const RuntimeRequestProgress& progress,
                        double observedAt);
    void recordClientDisconnect(const std::string& id, std::uint64_t sequence, double observedAt);
    void releaseLease(const std::string& id, bool cancelled);

    const std::int64_t maxActiveRequests_;
    const PressureProvider pressureProvider_;
    const std::shared_ptr<const Clock> clock_;

    std::mutex mutex_;
    std::condition_variable_any granted_;
    std::int64_t activeRequests_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::int64_t totalAdmittedRequests_ = 0;
    std::int64_t totalCompletedRequests_ = 0;
    std::int64_t totalCancelledRequests_ = 0;
    std::map<std::string, ActiveRequest> activeRequestStates_;
    std::optional<double> lastClientDisconnectAt_;
    std::optional<double> lastCancellationAt_;
    std::optional<double> lastSlotReleaseAt_;
};

}  // namespace zandrel

#include "admission/RuntimeRequestAdmissionLease.hpp"

namespace zandrel {

template <class Operation>
auto RuntimeRequestAdmission::withAdmission(const std::stop_token& stopToken, Operation&& operation) {
    const std::shared_ptr<RuntimeRequestAdmissionLease> lease = acquire(stopToken);
    if (stopToken.stop_requested()) {
        lease->release(true);
        throw CancellationError();
    }
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Operation>>) {
            std::forward<Operation>(operation)();
            lease->release(stopToken.stop_requested());
        } else {
            auto result = std::forward<Operation>(operation)();
            lease->release(stopToken.stop_requested());
            return result;
        }
    } catch (const CancellationError&) {
        lease->release(true);
        throw;
    } catch (...) {
        lease->release(stopToken.stop_requested());
        throw;
    }
}

}  // namespace zandrel
