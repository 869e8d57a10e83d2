#pragma once

#include <cstdint>
#include <vector>

#include "contract/DiarizationSegment.hpp"

namespace zandrel {

// One stretch of audio that the streaming diarizer has decided. Frames are 10 ms long and count
// from the start of the stream.
struct Nemotron3DiarizationStreamChunk {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<DiarizationSegment> segments;

    bool operator==(const Nemotron3DiarizationStreamChunk&) const = default;
};

}  // namespace zandrel
