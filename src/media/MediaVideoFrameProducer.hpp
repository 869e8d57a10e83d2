#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zandrel {

// Gives the frames of a video being written one at a time, by index from 0 in increasing order,
// so that a long video never has to sit in memory whole. Each may throw to abandon the write.

// Width × height × 4 bytes: rows top to bottom, bytes blue, green, red, alpha.
using MediaBGRAFrameProducer = std::function<std::vector<std::uint8_t>(std::int64_t frameIndex)>;

// Width × height × 3 floats: red, green, blue of each pixel, rows top to bottom.
using MediaRGBFloatFrameProducer = std::function<std::vector<float>(std::int64_t frameIndex)>;

}  // namespace zandrel
