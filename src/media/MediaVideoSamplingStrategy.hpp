#pragma once

namespace zandrel {

// Which frames of a video a sampled read selects.
enum class MediaVideoSamplingStrategy {
    // Frames spread evenly over the whole clip, the nearest decoded frame standing in for each.
    fullTimeline,
    // The exact source frame at or before each sampling instant.
    frameRate,
    // One pass in decoding order: the first frame at or after each instant, each used once.
    timestampFirstAtOrAfter,
};

}  // namespace zandrel
