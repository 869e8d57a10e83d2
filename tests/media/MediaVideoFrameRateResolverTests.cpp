#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "media/MediaIOError.hpp"
#include "media/MediaVideoFrameRateResolver.hpp"

namespace zandrel {
namespace {

TEST(MediaVideoFrameRateResolver, RatesBecomeExactFrameDurations) {
    struct Case {
        double rate;
        std::optional<double> fallback;
        ResolvedMediaVideoFrameRate expected;
    };
    const std::vector<Case> cases = {
        {24, std::nullopt, {1, 24, 24.0}},
        {29.97, std::nullopt, {1001, 30000, 29.97}},
        {23.976, 30.0, {1001, 24000, 23.976}},
        {59.94, std::nullopt, {1001, 60000, 59.94}},
        {119.88, std::nullopt, {1001, 120000, 119.88}},
        {25.0000000001, std::nullopt, {1, 25, 25.0000000001}},
        {12.5, std::nullopt, {80000, 1000000, 12.5}},
        {0.5, std::nullopt, {1, 1, 1.0}},
        {0, 30.0, {1, 30, 30.0}},
        {-5, 0.25, {1, 1, 1.0}},
        {1500000.5, std::nullopt, {1, 1500001, 1500000.5}},
        {3000000, std::nullopt, {1, 3000000, 3000000.0}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(MediaVideoFrameRateResolver::resolve(testCase.rate, testCase.fallback), testCase.expected)
            << testCase.rate;
    }
}

TEST(MediaVideoFrameRateResolver, UnusableRatesNameTheOffendingValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        std::optional<double> fallback;
        double reported;
    };
    const std::vector<Case> cases = {
        {-1, std::nullopt, -1},   {0, 0.0, 0}, {0, -infinity, -infinity}, {infinity, 30.0, infinity},
        {3e9, std::nullopt, 3e9},
    };
    for (const Case& testCase : cases) {
        try {
            MediaVideoFrameRateResolver::resolve(testCase.rate, testCase.fallback);
            ADD_FAILURE() << testCase.rate << " was accepted";
        } catch (const MediaIOError& error) {
            EXPECT_EQ(error, MediaIOError::invalidVideoFrameRate(testCase.reported)) << testCase.rate;
        }
    }
    try {
        MediaVideoFrameRateResolver::resolve(nan, 30.0);
        ADD_FAILURE() << "NaN was accepted";
    } catch (const MediaIOError& error) {
        EXPECT_TRUE(std::isnan(error.rate()));
        EXPECT_EQ(
            std::string(error.what()),
            "Invalid video frame rate nan. Expected a finite, positive rate whose rounded time scale fits in "
            "Int32.");
    }
}

}  // namespace
}  // namespace zandrel
