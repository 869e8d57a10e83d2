#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/MachineFacts.hpp"

namespace zandrel {
namespace {

struct MemInfoCase {
    std::string name;
    std::string text;
    std::optional<std::uint64_t> expected;
};

class ParseMemAvailable : public testing::TestWithParam<MemInfoCase> {};

TEST_P(ParseMemAvailable, ReadsKibibytesAsBytes) {
    EXPECT_EQ(parseMemAvailable(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseMemAvailable,
    testing::Values(
        MemInfoCase{"TypicalFile",
                    "MemTotal:       24576000 kB\n"
                    "MemFree:         1234567 kB\n"
                    "MemAvailable:   16000000 kB\n"
                    "Buffers:          204800 kB\n",
                    16000000ULL * 1024},
        MemInfoCase{"LastLineWithoutNewline", "MemTotal: 2048 kB\nMemAvailable: 1 kB", 1024},
        MemInfoCase{"Zero", "MemAvailable:          0 kB\n", 0},
        MemInfoCase{"TabsAndCarriageReturn", "MemAvailable:\t512\tkB\r\n", 512 * 1024},
        MemInfoCase{"OldKernelWithoutTheEntry", "MemTotal: 2048 kB\nMemFree: 1024 kB\n", std::nullopt},
        MemInfoCase{"Empty", "", std::nullopt},
        MemInfoCase{"KeyOnlyInsideAnotherLine", "XMemAvailable: 12 kB\n", std::nullopt},
        MemInfoCase{"NotANumber", "MemAvailable: lots kB\n", std::nullopt},
        MemInfoCase{"Negative", "MemAvailable: -5 kB\n", std::nullopt},
        MemInfoCase{"MissingUnit", "MemAvailable: 5\n", std::nullopt},
        MemInfoCase{"OtherUnit", "MemAvailable: 5 MB\n", std::nullopt},
        MemInfoCase{"NumberGluedToUnit", "MemAvailable: 5kB\n", std::nullopt},
        MemInfoCase{"TrailingGarbage", "MemAvailable: 5 kB extra\n", std::nullopt},
        MemInfoCase{"OverflowsWhenScaled", "MemAvailable: 18014398509481984 kB\n", std::nullopt},
        MemInfoCase{"OverflowsAsNumber", "MemAvailable: 99999999999999999999999 kB\n", std::nullopt}),
    [](const testing::TestParamInfo<MemInfoCase>& info) { return info.param.name; });

TEST(SystemMachineFacts, DescribesThisMachine) {
    const MachineFacts facts = SystemMachineFacts().current();
    EXPECT_GT(facts.physicalMemoryBytes, 0U);
    EXPECT_GE(facts.cores, 1U);
    // Every kernel this program supports reports the estimate.
    ASSERT_TRUE(facts.availableMemoryBytes.has_value());
    EXPECT_GT(*facts.availableMemoryBytes, 0U);
}

TEST(FixedMachineFacts, ReturnsTheFactsItWasGiven) {
    const MachineFacts facts{
        .physicalMemoryBytes = 8ULL << 30, .availableMemoryBytes = std::nullopt, .cores = 4};
    const FixedMachineFacts provider(facts);
    const MachineFactsProvider& asProvider = provider;
    EXPECT_EQ(asProvider.current(), facts);
    EXPECT_NE(asProvider.current(), (MachineFacts{8ULL << 30, 4ULL << 30, 4}));
}

}  // namespace
}  // namespace zandrel
