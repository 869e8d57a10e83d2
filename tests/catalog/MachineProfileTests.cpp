#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "catalog/MachineProfile.hpp"

namespace zandrel {
namespace {

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

TEST(MachineProfileTests, UnifiedMemoryIsWholeGigabytesAtLeastOne) {
    const struct {
        std::uint64_t bytes;
        std::int64_t gigabytes;
    } cases[] = {
        {0, 1},
        {536'870'912, 1},
        {1'073'741'824, 1},
        {gibibyte + gibibyte / 2, 1},
        {17'179'869'184, 16},
        {17'179'869'183, 15},
    };
    for (const auto& testCase : cases) {
        const ZandrelMachineProfile profile{testCase.bytes, "x", true, false};
        EXPECT_EQ(profile.unifiedMemoryGB(), testCase.gigabytes) << testCase.bytes;
    }
}

TEST(MachineProfileTests, ProcessorDisplayNameDropsTheBrandPrefixOnly) {
    EXPECT_EQ(processorDisplayName("Apple M4"), "M4");
    EXPECT_EQ(processorDisplayName("Apple M2 Pro"), "M2 Pro");
    EXPECT_EQ(processorDisplayName("Apple"), "Apple");
    EXPECT_EQ(processorDisplayName(""), "Apple Silicon");
    EXPECT_EQ(processorDisplayName("AMD Ryzen 9 7950X"), "AMD Ryzen 9 7950X");
}

TEST(MachineProfileTests, LinuxProfileReadsTheFirstModelNameOfCPUInfo) {
    const std::string cpuinfo =
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz\r\nflags\t\t: fpu\n\n"
        "processor\t: 1\nmodel name\t: Something Else\n";
    const auto profile = ZandrelMachineProfile::forLinux(cpuinfo, 64 * gibibyte);
    EXPECT_EQ(profile, (ZandrelMachineProfile{64 * gibibyte, "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz",
                                              false, true}));
    EXPECT_TRUE(profile.isSupportedRuntime());
}

TEST(MachineProfileTests, CPUInfoWithoutModelNameFallsBack) {
    EXPECT_EQ(ZandrelMachineProfile::forLinux("processor : 0\nCPU part : 0xd0c\n", gibibyte).processorName,
              "Apple Silicon");
    EXPECT_EQ(ZandrelMachineProfile::forLinux("", gibibyte).processorName, "Apple Silicon");
    // A key that merely starts with the same words is another key.
    EXPECT_EQ(cpuinfoModelName("model names: no\n"), "");
}

TEST(MachineProfileTests, SupportedRuntimeNeedsOnePlatformFlag) {
    EXPECT_FALSE((ZandrelMachineProfile{gibibyte, "x", false, false}.isSupportedRuntime()));
    EXPECT_TRUE((ZandrelMachineProfile{gibibyte, "x", false, true}.isSupportedRuntime()));
    EXPECT_TRUE((ZandrelMachineProfile{gibibyte, "x", true, false}.isSupportedRuntime()));
}

TEST(MachineProfileTests, CurrentMachineIsLinuxWithMemory) {
    const auto profile = ZandrelMachineProfile::current();
    EXPECT_TRUE(profile.isLinux);
    EXPECT_FALSE(profile.isAppleSiliconMac);
    EXPECT_GT(profile.physicalMemoryBytes, 0u);
    EXPECT_FALSE(profile.processorName.empty());
}

}  // namespace
}  // namespace zandrel
