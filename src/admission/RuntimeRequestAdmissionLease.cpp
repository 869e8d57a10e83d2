#include "admission/RuntimeRequestAdmissionLease.hpp"

#include <chrono>

#include "admission/RuntimeRequestAdmission.hpp"

namespace zandrel {

RuntimeRequestAdmissionLease::~RuntimeRequestAdmissionLease() {
    release(false);
}

void RuntimeRequestAdmissionLease::configure(const std::string& modelID, bool streaming,
                                             std::int64_t requestedMaxTokens, std::int64_t toolCount) {
    admission_->configure(id_, modelID, streaming, requestedMaxTokens, toolCount);
}

void RuntimeRequestAdmissionLease::observe(const RuntimeRequestProgress& progress) {
    std::uint64_t sequence = 0;
    {
        const std::lock_guard lock(mutex_);
        if (released_ || clientDisconnected_) {
            return;
        }
        sequence = ++nextEventSequence_;
    }
    admission_->recordProgress(id_, sequence, progress, admission_->now());
}

void RuntimeRequestAdmissionLease::observeClientDisconnect() {
    std::uint64_t sequence = 0;
    {
        const std::lock_guard lock(mutex_);
        if (released_ || clientDisconnected_) {
            return;
        }
        clientDisconnected_ = true;
        sequence = ++nextEventSequence_;
    }
    admission_->recordClientDisconnect(id_, sequence, admission_->now());
}

void RuntimeRequestAdmissionLease::release(bool cancelled) {
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(released_, true)) {
            return;
        }
    }
    admission_->releaseLease(id_, cancelled);
}

}  // namespace zandrel
