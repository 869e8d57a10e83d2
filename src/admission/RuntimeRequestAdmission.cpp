#include "admission/RuntimeRequestAdmission.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/RandomUUID.hpp"

namespace zandrel {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the times in status documents.
constexpr double kReferenceDateOffset = 978'307'200.0;

}  // namespace

std::shared_ptr<RuntimeRequestAdmission> RuntimeRequestAdmission::create(std::int64_t maxActiveRequests,
                                                                         PressureProvider pressureProvider,
                                                                         std::shared_ptr<const Clock> clock) {
    if (maxActiveRequests <= 0) {
        // A server without room for a single request is a programming error, not a user's.
        std::abort();
    }
    return std::make_shared<RuntimeRequestAdmission>(ConstructionKey{}, maxActiveRequests,
                                                     std::move(pressureProvider), std::move(clock));
}

RuntimeRequestAdmission::RuntimeRequestAdmission(ConstructionKey, std::int64_t maxActiveRequests,
                                                 PressureProvider pressureProvider,
                                                 std::shared_ptr<const Clock> clock)
    : maxActiveRequests_(maxActiveRequests),
      pressureProvider_(pressureProvider ? std::move(pressureProvider) : PressureProvider([] {
          return RuntimeMemoryPressureLevel::nominal;
      })),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

double RuntimeRequestAdmission::now() const {
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count() - kReferenceDateOffset;
}

bool RuntimeRequestAdmission::passesPressure(RuntimeMemoryPressureLevel level) const {
    // An idle server always takes the next request, whatever the pressure.
    return activeRequests_ == 0 || !holdsBackWork(level);
}

bool RuntimeRequestAdmission::canAdmitNow(bool requireEmptyQueue) {
    if (activeRequests_ >= maxActiveRequests_ || (requireEmptyQueue && !waiters_.empty())) {
        return false;
    }
    return passesPressure(pressureProvider_());
}

std::shared_ptr<RuntimeRequestAdmissionLease> RuntimeRequestAdmission::admit() {
    const std::string id = randomUUID();
    ++activeRequests_;
    ++totalAdmittedRequests_;
    ActiveRequest state;
    state.detail.id = id;
    state.detail.admittedAt = now();
    state.detail.phase = "admitted";
    activeRequestStates_[id] = state;
    return std::make_shared<RuntimeRequestAdmissionLease>(RuntimeRequestAdmissionLease::Key{}, id,
                                                          shared_from_this());
}

void RuntimeRequestAdmission::drain() {
    while (activeRequests_ < maxActiveRequests_ && !waiters_.empty()) {
        if (!passesPressure(pressureProvider_())) {
            return;
        }
        const std::shared_ptr<Waiter> waiter = waiters_.front();
        waiters_.pop_front();
        waiter->granted = admit();
        granted_.notify_all();
    }
}

std::shared_ptr<RuntimeRequestAdmissionLease> RuntimeRequestAdmission::acquire(
    const std::stop_token& stopToken) {
    std::unique_lock lock(mutex_);
    throwIfCancelled(stopToken);
    drain();
    if (canAdmitNow(true)) {
        return admit();
    }
    const auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    granted_.wait(lock, stopToken, [&] { return waiter->granted != nullptr; });
    if (waiter->granted) {
        std::shared_ptr<RuntimeRequestAdmissionLease> lease = std::move(waiter->granted);
        if (!stopToken.stop_requested()) {
            return lease;
        }
        // Granted after the cancellation: give it back before reporting the cancellation.
        lock.unlock();
        lease->release(true);
        throw CancellationError();
    }
    if (const auto found = std::find(waiters_.begin(), waiters_.end(), waiter); found != waiters_.end()) {
        waiters_.erase(found);
        ++totalCancelledRequests_;
    }
    throw CancellationError();
}

std::shared_ptr<RuntimeRequestAdmissionLease> RuntimeRequestAdmission::tryAcquire() {
    const std::lock_guard lock(mutex_);
    return canAdmitNow(true) ? admit() : nullptr;
}

RuntimeRequestAdmissionSnapshot RuntimeRequestAdmission::snapshot() {
    const std::lock_guard lock(mutex_);
    const RuntimeMemoryPressureLevel level = pressureProvider_();
    std::vector<RuntimeActiveRequestSnapshot> details;
    for (const auto& [id, state] : activeRequestStates_) {
        details.push_back(state.detail);
    }
    std::stable_sort(details.begin(), details.end(),
                     [](const auto& left, const auto& right) { return left.admittedAt < right.admittedAt; });
    return {maxActiveRequests_,
            activeRequests_,
            static_cast<std::int64_t>(waiters_.size()),
            totalAdmittedRequests_,
            totalCompletedRequests_,
            totalCancelledRequests_,
            holdsBackWork(level),
            std::string(toString(level)),
            std::move(details),
            lastClientDisconnectAt_,
            lastCancellationAt_,
            lastSlotReleaseAt_};
}

void RuntimeRequestAdmission::configure(const std::string& id, const std::string& modelID, bool streaming,
                                        std::int64_t requestedMaxTokens, std::int64_t toolCount) {
    const std::lock_guard lock(mutex_);
    const auto found = activeRequestStates_.find(id);
    if (found == activeRequestStates_.end()) {
        return;
    }
    RuntimeActiveRequestSnapshot& detail = found->second.detail;
    detail.modelID = modelID;
    detail.streaming = streaming;
    detail.requestedMaxTokens = requestedMaxTokens;
    detail.toolCount = toolCount;
}

void RuntimeRequestAdmission::recordProgress(const std::string& id, std::uint64_t sequence,
                                             const RuntimeRequestProgress& progress, double observedAt) {
    const std::lock_guard lock(mutex_);
    const auto found = activeRequestStates_.find(id);
    if (found == activeRequestStates_.end()) {
        return;
    }
    ActiveRequest& state = found->second;
    using Stage = RuntimeRequestProgress::Stage;
    // Counted whatever the order of arrival: a sum and an earliest time do not depend on it.
    if (progress.stage == Stage::generating && progress.message && !progress.message->empty()) {
        state.detail.firstTokenAt = std::min(state.detail.firstTokenAt.value_or(observedAt), observedAt);
        ++state.detail.generatedTokenUpdates;
    }
    if (state.detail.phase == "cancelling" || sequence <= state.lastEventSequence) {
        return;
    }
    state.lastEventSequence = sequence;
    switch (progress.stage) {
        case Stage::loadingModel:
            state.detail.phase = "loading_model";
            state.detail.phaseDetail = progress.message;
            break;
        case Stage::encoding:
            state.detail.phase = "prefill";
            state.detail.phaseDetail = progress.message;
            break;
        case Stage::generating:
            state.detail.phase = "decode";
            state.detail.phaseDetail.reset();
            break;
    }
}

void RuntimeRequestAdmission::recordClientDisconnect(const std::string& id, std::uint64_t sequence,
                                                     double observedAt) {
    const std::lock_guard lock(mutex_);
    const auto found = activeRequestStates_.find(id);
    if (found == activeRequestStates_.end()) {
        return;
    }
    found->second.detail.phase = "cancelling";
    found->second.detail.phaseDetail = "Client disconnected";
    found->second.lastEventSequence = std::max(found->second.lastEventSequence, sequence);
    lastClientDisconnectAt_ = observedAt;
}

void RuntimeRequestAdmission::releaseLease(const std::string& id, bool cancelled) {
    const std::lock_guard lock(mutex_);
    activeRequests_ = std::max<std::int64_t>(activeRequests_ - 1, 0);
    activeRequestStates_.erase(id);
    lastSlotReleaseAt_ = now();
    if (cancelled) {
        ++totalCancelledRequests_;
        lastCancellationAt_ = now();
    } else {
        ++totalCompletedRequests_;
    }
    drain();
}

}  // namespace zandrel
