#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "media/MediaVideoFrameProducer.hpp"

namespace zandrel {

// Writes movies with the program's own libav layer, so that video can be written when no ffmpeg
// program is installed: H.264 in MPEG-4 through libx264, ProRes 4444 in QuickTime through the
// prores_ks encoder, and the muxing of one file's video with another's audio. Frames are timed
// by MediaVideoFrameRateResolver. Every writer creates missing parent folders and writes a
// temporary file beside the output, renamed over it only when complete, so a failed write never
// destroys an existing file. Failures are MediaIOError values.
class PlatformMediaVideoWriter {
public:
    PlatformMediaVideoWriter() = delete;

    // `rgb24` holds exactly width × height × 3 × frameCount bytes (else invalidBufferSize).
    static void writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, double fps, const std::filesystem::path& output);
    // Each frame holds exactly width × height × 4 bytes (else invalidBufferSize).
    static void writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, double fps, const std::filesystem::path& output);

    // H.264 MPEG-4 from image files of one size, at the rate rounded to whole frames per second
    // (0 or below: 1). The frames are gathered in memory before encoding.
    static void writeVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                           const std::filesystem::path& output);
    // ProRes 4444 QuickTime from image files of one size (mask frames in a few flat colours, which
    // must survive the encoding), decoded one at a time, at the exact rate (0 or below: 1).
    static void writePaletteVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                                  const std::filesystem::path& output);

    // The first video stream of `video` copied as it is (rotation included) and the first audio
    // stream of `audio` encoded as AAC, cut at the video's end. A QuickTime movie when the
    // output's extension is "mov" in any case, MPEG-4 otherwise.
    static void mux(const std::filesystem::path& video, const std::filesystem::path& audio,
                    const std::filesystem::path& output);
};

}  // namespace zandrel
