#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "admission/RuntimeRequestProgress.hpp"
#include "platform/CancellationError.hpp"

namespace zandrel {

class RuntimeRequestAdmission;

// The slot of one admitted request. Progress and a client disconnect are reported through it; the
// slot goes back exactly once, by release() or, counted as completed, when the last reference goes.
class RuntimeRequestAdmissionLease {
public:
    class Key {
        friend class RuntimeRequestAdmission;
        Key() = default;
    };

    RuntimeRequestAdmissionLease(Key, std::string id, std::shared_ptr<RuntimeRequestAdmission> admission)
        : id_(std::move(id)), admission_(std::move(admission)) {}
    RuntimeRequestAdmissionLease(const RuntimeRequestAdmissionLease&) = delete;
    RuntimeRequestAdmissionLease& operator=(const RuntimeRequestAdmissionLease&) = delete;
    ~RuntimeRequestAdmissionLease();

    const std::string& requestID() const noexcept { return id_; }

    // Ignored once the request is no longer active.
    void configure(const std::string& modelID, bool streaming, std::int64_t requestedMaxTokens,
                   std::int64_t toolCount);
    // Dropped after release or after a client disconnect. Each event carries the next sequence
    // number, so that a late one never turns the phase back.
    void observe(const RuntimeRequestProgress& progress);
    // Only the first report counts; the lease stays held until released.
    void observeClientDisconnect();
    void release(bool cancelled);

private:
    const std::string id_;
    const std::shared_ptr<RuntimeRequestAdmission> admission_;
    std::mutex mutex_;
    bool released_ = false;
    bool clientDisconnected_ = false;
    std::uint64_t nextEventSequence_ = 0;
};

}  // namespace zandrel
