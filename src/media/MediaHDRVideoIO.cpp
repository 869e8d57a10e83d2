#include "media/MediaHDRVideoIO.hpp"

#include "media/FFmpegMediaIO.hpp"

namespace zandrel {

void MediaHDRVideoIO::writeHLGMP4(const MediaRGBFloatFrameProducer& rgbFloatFrameAt, std::int64_t width,
                                  std::int64_t height, std::int64_t frameCount, double fps,
                                  const std::filesystem::path& output) {
    FFmpegMediaIO::writeHLGMP4(rgbFloatFrameAt, width, height, frameCount, fps, output);
}

}  // namespace zandrel
