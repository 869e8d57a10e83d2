#pragma once

#include <cstdint>

namespace zandrel {

// A frame rate as an exact rational frame duration: frame n is presented at
// n × frameDurationValue / timescale seconds.
struct ResolvedMediaVideoFrameRate {
    std::int64_t frameDurationValue = 1;
    std::int32_t timescale = 1;
    // The rate actually used; never below 1.
    double framesPerSecond = 1;

    bool operator==(const ResolvedMediaVideoFrameRate&) const = default;
};

}  // namespace zandrel
