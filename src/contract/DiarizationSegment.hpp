#pragma once

#include <cstdint>

namespace zandrel {

// One speaker turn found by the diarizer, in seconds from the start of the stream.
struct DiarizationSegment {
    float start = 0;
    float end = 0;
    std::int64_t speaker = 0;

    bool operator==(const DiarizationSegment&) const = default;
};

}  // namespace zandrel
