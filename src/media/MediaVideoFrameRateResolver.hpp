#pragma once

#include <optional>

#include "media/ResolvedMediaVideoFrameRate.hpp"

namespace zandrel {

// Turns frames per second into the exact frame duration that every video operation times its
// frames with: whole rates exactly, the NTSC rates as n×1001 fractions, anything else at
// microsecond precision.
class MediaVideoFrameRateResolver {
public:
    MediaVideoFrameRateResolver() = delete;

    // A rate of 0 or below takes the fallback when there is one; rates below 1 are raised to 1.
    // Throws MediaIOError invalidVideoFrameRate with the offending rate when the rate is not
    // finite (the fallback is not consulted then), when neither rate is usable, or when the
    // rounded rate does not fit a signed 32-bit time scale.
    static ResolvedMediaVideoFrameRate resolve(double rate, std::optional<double> fallbackFPS = std::nullopt);
};

}  // namespace zandrel
