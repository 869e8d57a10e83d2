#pragma once

#include <cstdint>
#include <filesystem>

#include "media/MediaVideoFrameProducer.hpp"

namespace zandrel {

// HDR video masters: HEVC with BT.2020 primaries tagged HLG, encoded by the external tools.
class MediaHDRVideoIO {
public:
    MediaHDRVideoIO() = delete;

    // The producer returns, for frame 0 to frameCount − 1 in order, width × height × 3
    // interleaved floats of the HLG-coded signal. All checks and errors are those of
    // FFmpegMediaIO::writeHLGMP4.
    static void writeHLGMP4(const MediaRGBFloatFrameProducer& rgbFloatFrameAt, std::int64_t width,
                            std::int64_t height, std::int64_t frameCount, double fps,
                            const std::filesystem::path& output);
};

}  // namespace zandrel
