#include <gtest/gtest.h>

#include "admission/MachineInferenceAdmissionError.hpp"
#include "admission/MachineInferenceCoordinator.hpp"

namespace zandrel {
namespace {

using Coordinator = MachineInferenceCoordinator;

TEST(MachineInferenceHostFactsTests, CapacityAndDiskReserveFollowPhysicalMemory) {
    const std::vector<std::pair<std::uint64_t, std::int64_t>> permits = {
        {51'539'607'551ULL, 1},  {51'539'607'552ULL, 2},  {103'079'215'103ULL, 2},
        {103'079'215'104ULL, 4}, {206'158'430'207ULL, 4}, {206'158'430'208ULL, 6},
    };
    for (const auto& [physical, expected] : permits) {
        EXPECT_EQ(Coordinator::capacityPermits(physical), expected) << physical;
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> disk = {
        {32ULL << 30, 8'589'934'592ULL},         {68'719'476'735ULL, 8'589'934'592ULL},
        {68'719'476'736ULL, 8'589'934'592ULL},   {137'438'953'472ULL, 17'179'869'184ULL},
        {274'877'906'944ULL, 34'359'738'368ULL}, {512ULL << 30, 34'359'738'368ULL},
    };
    for (const auto& [physical, expected] : disk) {
        EXPECT_EQ(Coordinator::minimumDiskBytes(physical), expected) << physical;
    }
}

TEST(MachineInferenceHostFactsTests, DiskFiguresAreReconciled) {
    using Optional = std::optional<std::uint64_t>;
    struct Case {
        std::optional<std::int64_t> important;
        Optional free;
        Optional expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {100, std::nullopt, 100},
        {100, 0, 100},
        {100, 40, 40},
        {100, 400, 100},
        {0, std::nullopt, 0},
        {0, 7, 7},
        {-5, std::nullopt, std::nullopt},
        {-5, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Coordinator::reconciledAvailableDiskBytes(c.important, c.free), c.expected)
            << c.important.value_or(-99) << " " << c.free.value_or(99999);
    }
}

TEST(MachineInferenceHostFactsTests, BootSessionIDForms) {
    EXPECT_EQ(Coordinator::bootSessionID(std::pair<std::int64_t, std::int32_t>{1'700'000'000, 5}, 0, 0),
              "1700000000.5");
    EXPECT_EQ(Coordinator::bootSessionID(std::nullopt, 1'700'000'100.5, 100.0), "1700000001");
    EXPECT_EQ(Coordinator::parseBootTime("cpu  1 2 3\nintr 5\nbtime 1797535248\nprocesses 9\n"), 1797535248);
    EXPECT_EQ(Coordinator::parseBootTime("cpu  1 2 3\n"), std::nullopt);
    EXPECT_EQ(Coordinator::currentBootSessionID(), Coordinator::currentBootSessionID());
}

TEST(MachineInferenceHostFactsTests, HeadroomMessagesStateBothAmounts) {
    EXPECT_STREQ(
        MachineInferenceAdmissionError::insufficientMemory(20ULL << 30, 32ULL << 30).what(),
        "Inference was not started because only 20 GB of reclaimable memory is available; this workload "
        "requires at least 32 GB of admission headroom.");
    EXPECT_EQ(formatMemoryByteCount(1536ULL << 20), "1.5 GB");
    EXPECT_EQ(formatMemoryByteCount(512), "512 bytes");
}

}  // namespace
}  // namespace zandrel
