#include <gtest/gtest.h>

#include <limits>

#include "admission/RuntimeMemoryPressurePolicy.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;
using Level = RuntimeMemoryPressureLevel;
using Tier = RuntimeMemoryGuardTier;

RuntimeMemorySample sampleWith(std::uint64_t physical, std::optional<std::uint64_t> footprint,
                               std::optional<std::uint64_t> freeBytes = std::nullopt,
                               std::optional<std::uint64_t> activeBytes = std::nullopt,
                               std::optional<std::uint64_t> inactiveBytes = std::nullopt) {
    RuntimeMemorySample sample;
    sample.physicalBytes = physical;
    sample.physicalFootprintBytes = footprint;
    sample.freeBytes = freeBytes;
    sample.activeBytes = activeBytes;
    sample.inactiveBytes = inactiveBytes;
    return sample;
}

RuntimeMemoryPressurePolicy policy(Tier tier, std::optional<std::uint64_t> custom = std::nullopt) {
    RuntimeMemoryPressurePolicy result;
    result.tier = tier;
    result.customCeilingBytes = custom;
    return result;
}

TEST(RuntimeMemoryPressurePolicyTests, WorkedExampleOfABalancedLargeMachine) {
    const auto sample = sampleWith(64 * GiB, 10 * GiB, 20 * GiB, 16 * GiB, 8 * GiB);
    const auto limits = RuntimeMemoryPressurePolicy::defaultPolicy().limits(sample);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->ceiling, 49'392'123'904ULL);
    EXPECT_EQ(limits->soft, 44'452'911'513ULL);
    EXPECT_EQ(limits->hard, 46'922'517'708ULL);
    EXPECT_EQ(RuntimeMemoryPressurePolicy::defaultPolicy().pressure(sample), Level::nominal);
    EXPECT_EQ(policy(Tier::custom, 60 * GiB).limits(sample)->ceiling, 60 * GiB);
}

TEST(RuntimeMemoryPressurePolicyTests, StaticCapsFollowTheMachineSize) {
    // With nothing known but the footprint, the ceiling is the static cap.
    const auto capOf = [](Tier tier, std::uint64_t physical) {
        const auto limits = policy(tier, 1000 * GiB).limits(sampleWith(physical, std::nullopt));
        return limits ? limits->ceiling : 0;
    };
    EXPECT_EQ(capOf(Tier::safe, 24 * GiB), 16 * GiB);
    EXPECT_EQ(capOf(Tier::balanced, 24 * GiB), 18 * GiB);
    EXPECT_EQ(capOf(Tier::aggressive, 24 * GiB), 20 * GiB);
    EXPECT_EQ(capOf(Tier::custom, 24 * GiB), 22 * GiB);
    EXPECT_EQ(capOf(Tier::safe, 24 * GiB - 1), 20 * GiB - 1);
    EXPECT_EQ(capOf(Tier::custom, 24 * GiB - 1), 20 * GiB - 1);
    EXPECT_EQ(capOf(Tier::balanced, 4 * GiB), 0U);
    EXPECT_EQ(capOf(Tier::balanced, 4 * GiB + 1), 1U);
}

TEST(RuntimeMemoryPressurePolicyTests, LevelsAtTheLimits) {
    const auto policyValue = RuntimeMemoryPressurePolicy::defaultPolicy();
    auto sample = sampleWith(64 * GiB, std::nullopt, 20 * GiB, 16 * GiB, 8 * GiB);
    EXPECT_EQ(policyValue.pressure(sample), Level::unknown);
    EXPECT_EQ(policy(Tier::off).pressure(RuntimeMemorySample{}), Level::disabled);
    EXPECT_FALSE(policy(Tier::off).limits(sample));
    EXPECT_EQ(policyValue.pressure(sampleWith(0, GiB)), Level::unknown);
    EXPECT_FALSE(policy(Tier::custom, 0).limits(sampleWith(64 * GiB, GiB)));
    EXPECT_FALSE(policy(Tier::custom).limits(sampleWith(64 * GiB, GiB)));

    // Resident size stands in for the footprint, in the level and in the ceiling alike.
    sample.residentBytes = 10 * GiB;
    const auto limits = policyValue.limits(sample);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->ceiling, 46 * GiB);
    // A custom ceiling does not move with the use, so the use can be put on each limit.
    const auto custom = policy(Tier::custom, 10 * GiB);
    const auto fixed = custom.limits(sample);
    ASSERT_TRUE(fixed);
    sample.residentBytes = fixed->soft - 1;
    EXPECT_EQ(custom.pressure(sample), Level::nominal);
    sample.residentBytes = fixed->soft;
    EXPECT_EQ(custom.pressure(sample), Level::elevated);
    sample.residentBytes = fixed->hard;
    EXPECT_EQ(custom.pressure(sample), Level::critical);
    EXPECT_EQ(policyValue.projectedPressure(sample, 0), policyValue.pressure(sample));
    sample.residentBytes = GiB;
    EXPECT_EQ(policyValue.projectedPressure(sample, std::numeric_limits<std::uint64_t>::max()),
              Level::critical);
}

TEST(RuntimeMemoryPressurePolicyTests, UnknownFreeMemoryFallsBackToAvailableMemory) {
    auto sample = sampleWith(64 * GiB, 10 * GiB, std::nullopt, 16 * GiB, 8 * GiB);
    sample.availableBytes = 20 * GiB;
    EXPECT_EQ(RuntimeMemoryPressurePolicy::defaultPolicy().limits(sample)->ceiling, 30 * GiB);
    sample.availableBytes = 100 * GiB;
    EXPECT_EQ(RuntimeMemoryPressurePolicy::defaultPolicy().limits(sample)->ceiling, 58 * GiB);
}

TEST(RuntimeMemoryPressurePolicyTests, TiersKeepTheirOrderAndSpelling) {
    EXPECT_EQ(allCases<Tier>(),
              (std::array{Tier::off, Tier::safe, Tier::balanced, Tier::aggressive, Tier::custom}));
    EXPECT_EQ(fromString<Tier>("Balanced"), std::nullopt);
}

TEST(RuntimeMemorySampleTests, ReadsTheKernelTexts) {
    const std::string meminfo =
        "MemTotal:       24680456 kB\nMemFree:        19298128 kB\nMemAvailable:   23113172 kB\n"
        "Active:          1000000 kB\nInactive:        2000000 kB\nActive(anon):      100 kB\n";
    const auto sample =
        RuntimeMemorySample::fromProcFiles(8 * GiB, meminfo, "5000 1200 300 1 0 900 0\n", 4096);
    EXPECT_EQ(sample.physicalBytes, 8 * GiB);
    EXPECT_EQ(sample.residentBytes, 1200U * 4096U);
    EXPECT_EQ(sample.physicalFootprintBytes, std::nullopt);
    EXPECT_EQ(sample.availableBytes, 23113172ULL * 1024);
    EXPECT_EQ(sample.freeBytes, 19298128ULL * 1024);
    EXPECT_EQ(sample.activeBytes, 1000000ULL * 1024);
    EXPECT_EQ(sample.inactiveBytes, 2000000ULL * 1024);

    const auto empty = RuntimeMemorySample::fromProcFiles(0, "", "", 4096);
    EXPECT_EQ(empty, RuntimeMemorySample{});
}

}  // namespace
}  // namespace zandrel
