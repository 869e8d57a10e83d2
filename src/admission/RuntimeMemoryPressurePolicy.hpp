#pragma once

#include <cstdint>
#include <optional>

#include "admission/RuntimeMemoryGuardTier.hpp"
#include "admission/RuntimeMemoryPressureLevel.hpp"
#include "admission/RuntimeMemorySample.hpp"

namespace zandrel {

// The memory guard of one process: a ceiling derived from its tier and the sample, soft and hard
// limits below it, and the pressure level of the process's use. Pure; never blocks.
struct RuntimeMemoryPressurePolicy {
    struct Limits {
        std::uint64_t ceiling = 0;
        std::uint64_t soft = 0;
        std::uint64_t hard = 0;
        bool operator==(const Limits&) const = default;
    };

    RuntimeMemoryGuardTier tier = RuntimeMemoryGuardTier::balanced;
    std::optional<std::uint64_t> customCeilingBytes;
    double softLimitFraction = 0.9;
    double hardLimitFraction = 0.95;

    static RuntimeMemoryPressurePolicy defaultPolicy() { return {}; }

    // The footprint when known, else the resident size.
    static std::optional<std::uint64_t> currentBytes(const RuntimeMemorySample& sample);
    std::optional<Limits> limits(const RuntimeMemorySample& sample) const;
    RuntimeMemoryPressureLevel pressure(const RuntimeMemorySample& sample) const;
    RuntimeMemoryPressureLevel projectedPressure(const RuntimeMemorySample& sample,
                                                 std::uint64_t additionalBytes) const;

    bool operator==(const RuntimeMemoryPressurePolicy&) const = default;
};

}  // namespace zandrel
