#include "admission/RuntimeMemoryPressurePolicy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zandrel {

namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;
constexpr std::uint64_t kLargeMachineBytes = 24 * kGiB;
constexpr std::uint64_t kSmallMachineBytes = 4 * kGiB;

bool isSmall(std::uint64_t physical) {
    return physical <= kSmallMachineBytes;
}
bool isLarge(std::uint64_t physical) {
    return physical >= kLargeMachineBytes;
}

std::uint64_t reserve(RuntimeMemoryGuardTier tier, std::uint64_t physical) {
    if (!isLarge(physical)) {
        return 4 * kGiB;
    }
    switch (tier) {
        case RuntimeMemoryGuardTier::safe:
            return 8 * kGiB;
        case RuntimeMemoryGuardTier::balanced:
            return 6 * kGiB;
        case RuntimeMemoryGuardTier::aggressive:
            return 4 * kGiB;
        case RuntimeMemoryGuardTier::custom:
            return 2 * kGiB;
        case RuntimeMemoryGuardTier::off:
            break;
    }
    return 0;
}

double activeShare(RuntimeMemoryGuardTier tier) {
    switch (tier) {
        case RuntimeMemoryGuardTier::safe:
            return 0.2;
        case RuntimeMemoryGuardTier::balanced:
            return 0.5;
        case RuntimeMemoryGuardTier::aggressive:
            return 0.8;
        case RuntimeMemoryGuardTier::off:
        case RuntimeMemoryGuardTier::custom:
            break;
    }
    return 0.0;
}

std::uint64_t staticCap(RuntimeMemoryGuardTier tier, std::uint64_t physical) {
    if (isSmall(physical)) {
        return 0;
    }
    const std::uint64_t held = reserve(tier, physical);
    return physical > held ? physical - held : 0;
}

std::uint64_t dynamicCeiling(RuntimeMemoryGuardTier tier, const RuntimeMemorySample& sample) {
    const auto current = RuntimeMemoryPressurePolicy::currentBytes(sample);
    if (!current) {
        return staticCap(tier, sample.physicalBytes);
    }
    if (!sample.freeBytes || !sample.activeBytes || !sample.inactiveBytes) {
        return sample.availableBytes ? *current + *sample.availableBytes : sample.physicalBytes;
    }
    const auto obtainableActive =
        static_cast<std::uint64_t>(std::floor(activeShare(tier) * static_cast<double>(*sample.activeBytes)));
    return *current + *sample.freeBytes + *sample.inactiveBytes + obtainableActive;
}

std::uint64_t fractionOf(double fraction, std::uint64_t ceiling) {
    return static_cast<std::uint64_t>(std::floor(fraction * static_cast<double>(ceiling)));
}

RuntimeMemoryPressureLevel levelOf(std::uint64_t use, const RuntimeMemoryPressurePolicy::Limits& limits) {
    if (use >= limits.hard) {
        return RuntimeMemoryPressureLevel::critical;
    }
    return use >= limits.soft ? RuntimeMemoryPressureLevel::elevated : RuntimeMemoryPressureLevel::nominal;
}

}  // namespace

std::optional<std::uint64_t> RuntimeMemoryPressurePolicy::currentBytes(const RuntimeMemorySample& sample) {
    return sample.physicalFootprintBytes ? sample.physicalFootprintBytes : sample.residentBytes;
}

std::optional<RuntimeMemoryPressurePolicy::Limits> RuntimeMemoryPressurePolicy::limits(
    const RuntimeMemorySample& sample) const {
    if (tier == RuntimeMemoryGuardTier::off || sample.physicalBytes == 0) {
        return std::nullopt;
    }
    std::uint64_t ceiling = 0;
    if (tier == RuntimeMemoryGuardTier::custom) {
        if (!customCeilingBytes || *customCeilingBytes == 0 || isSmall(sample.physicalBytes)) {
            return std::nullopt;
        }
        ceiling = std::min(*customCeilingBytes, staticCap(tier, sample.physicalBytes));
    } else {
        ceiling = std::min(dynamicCeiling(tier, sample), staticCap(tier, sample.physicalBytes));
    }
    if (ceiling == 0) {
        return std::nullopt;
    }
    return Limits{ceiling, fractionOf(softLimitFraction, ceiling), fractionOf(hardLimitFraction, ceiling)};
}

RuntimeMemoryPressureLevel RuntimeMemoryPressurePolicy::pressure(const RuntimeMemorySample& sample) const {
    return projectedPressure(sample, 0);
}

RuntimeMemoryPressureLevel RuntimeMemoryPressurePolicy::projectedPressure(
    const RuntimeMemorySample& sample, std::uint64_t additionalBytes) const {
    if (tier == RuntimeMemoryGuardTier::off) {
        return RuntimeMemoryPressureLevel::disabled;
    }
    const auto current = currentBytes(sample);
    const auto bounds = current ? limits(sample) : std::nullopt;
    if (!bounds) {
        return RuntimeMemoryPressureLevel::unknown;
    }
    if (additionalBytes > std::numeric_limits<std::uint64_t>::max() - *current) {
        return RuntimeMemoryPressureLevel::critical;
    }
    return levelOf(*current + additionalBytes, *bounds);
}

}  // namespace zandrel
