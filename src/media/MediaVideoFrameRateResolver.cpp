#include "media/MediaVideoFrameRateResolver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

struct BroadcastRate {
    double rate;
    std::int32_t timescale;
};

// Checked in this order, each within 0.001 frames per second.
constexpr std::array<BroadcastRate, 4> broadcastRates{{
    {24000.0 / 1001.0, 24000},
    {30000.0 / 1001.0, 30000},
    {60000.0 / 1001.0, 60000},
    {120000.0 / 1001.0, 120000},
}};

constexpr double microsecondTimescale = 1'000'000;

double rateInUse(double rate, std::optional<double> fallbackFPS) {
    if (!std::isfinite(rate)) {
        throw MediaIOError::invalidVideoFrameRate(rate);
    }
    if (rate > 0) {
        return rate;
    }
    if (!fallbackFPS) {
        throw MediaIOError::invalidVideoFrameRate(rate);
    }
    if (std::isfinite(*fallbackFPS) && *fallbackFPS > 0) {
        return *fallbackFPS;
    }
    throw MediaIOError::invalidVideoFrameRate(*fallbackFPS);
}

}  // namespace

ResolvedMediaVideoFrameRate MediaVideoFrameRateResolver::resolve(double rate,
                                                                 std::optional<double> fallbackFPS) {
    const double framesPerSecond = std::max(rateInUse(rate, fallbackFPS), 1.0);
    const double rounded = std::round(framesPerSecond);
    if (rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw MediaIOError::invalidVideoFrameRate(framesPerSecond);
    }
    if (framesPerSecond > microsecondTimescale || std::fabs(framesPerSecond - rounded) < 1e-9) {
        return {1, static_cast<std::int32_t>(rounded), framesPerSecond};
    }
    for (const BroadcastRate& broadcast : broadcastRates) {
        if (std::fabs(framesPerSecond - broadcast.rate) < 0.001) {
            return {1001, broadcast.timescale, framesPerSecond};
        }
    }
    const auto duration = static_cast<std::int64_t>(std::round(microsecondTimescale / framesPerSecond));
    return {std::max<std::int64_t>(1, duration), static_cast<std::int32_t>(microsecondTimescale),
            framesPerSecond};
}

}  // namespace zandrel
