#include "tensor/ComputeDeviceCapabilities.hpp"

#include <mutex>
#include <optional>

namespace zandrel {
namespace {

// Process-wide rather than per thread: kernels read the description from worker threads too.
std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<ComputeDeviceCapabilities>& overrideSlot() {
    static std::optional<ComputeDeviceCapabilities> slot;
    return slot;
}

}  // namespace

ComputeDeviceCapabilities currentComputeDeviceCapabilities() {
    std::lock_guard lock(overrideMutex());
    return overrideSlot().value_or(ComputeDeviceCapabilities::host());
}

ScopedComputeDeviceCapabilities::ScopedComputeDeviceCapabilities(
    const ComputeDeviceCapabilities& capabilities) {
    std::lock_guard lock(overrideMutex());
    auto& slot = overrideSlot();
    if (slot) {
        hadPrevious_ = true;
        previous_ = *slot;
    }
    slot = capabilities;
}

ScopedComputeDeviceCapabilities::~ScopedComputeDeviceCapabilities() {
    std::lock_guard lock(overrideMutex());
    auto& slot = overrideSlot();
    if (hadPrevious_) {
        slot = previous_;
    } else {
        slot.reset();
    }
}

}  // namespace zandrel
