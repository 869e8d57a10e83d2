#pragma once

#include <cstdint>

namespace zandrel {

// The largest video a caller lets the decoder produce, so that a hostile or mistaken input cannot
// fill the disk or the memory of the steps that read its frames.
struct MediaVideoDecodeLimits {
    // Width × height of one decoded frame.
    std::int64_t maximumPixelCountPerFrame;
    // Width × height × frame count of the whole decoded sequence.
    std::int64_t maximumAggregatePixelCount;

    bool operator==(const MediaVideoDecodeLimits&) const = default;
};

}  // namespace zandrel
