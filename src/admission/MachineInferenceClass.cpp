#include "admission/MachineInferenceClass.hpp"

#include <algorithm>

namespace zandrel::MachineInferenceClassRules {

namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;
constexpr std::int64_t kLargeEstimateBytes = 48LL << 30;
constexpr std::int64_t kStandardEstimateBytes = 16LL << 30;

}  // namespace

std::int64_t permits(MachineInferenceClass resourceClass, std::int64_t capacity) {
    switch (resourceClass) {
        case MachineInferenceClass::small:
            return 1;
        case MachineInferenceClass::standard:
            return std::min<std::int64_t>(capacity, 2);
        case MachineInferenceClass::large:
            return capacity;
    }
    return capacity;
}

std::uint64_t minimumAvailableBytes(MachineInferenceClass resourceClass) {
    switch (resourceClass) {
        case MachineInferenceClass::small:
            return 6 * kGiB;
        case MachineInferenceClass::standard:
            return 16 * kGiB;
        case MachineInferenceClass::large:
            return 32 * kGiB;
    }
    return 32 * kGiB;
}

MachineInferenceClass forModel(std::optional<std::int64_t> estimatedBytes,
                               std::optional<std::int64_t> declaredMinimumMemoryGB,
                               MachineInferenceClass minimum, bool requiresExclusive) {
    if (requiresExclusive || minimum == MachineInferenceClass::large) {
        return MachineInferenceClass::large;
    }
    if (estimatedBytes && *estimatedBytes >= kLargeEstimateBytes) {
        return MachineInferenceClass::large;
    }
    // The declared minimum is a plain number of GB, not a power of two.
    if (declaredMinimumMemoryGB && *declaredMinimumMemoryGB >= largeDeclaredMinimumMemoryGB) {
        return MachineInferenceClass::large;
    }
    if (minimum == MachineInferenceClass::standard || !estimatedBytes) {
        return MachineInferenceClass::standard;
    }
    return *estimatedBytes > kStandardEstimateBytes ? MachineInferenceClass::standard
                                                    : MachineInferenceClass::small;
}

}  // namespace zandrel::MachineInferenceClassRules
