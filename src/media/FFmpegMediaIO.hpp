#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "media/MediaTypes.hpp"
#include "media/MediaVideoFrameProducer.hpp"

namespace zandrel {

// What the media module does through the external programs ffmpeg and ffprobe (MediaTool names
// them): H.264 and HLG HDR encoding, muxing with a chosen audio bit rate, audio transcoding and
// the H.264 image round trip. Files are handed to the tools in a form they cannot mistake for an
// option. Writers create missing parent folders and replace their output only once the tool has
// succeeded, so a failed run leaves an existing file as it was.
//
// Failures are MediaIOError values; a missing ffmpeg is missingTool, so that callers can decide
// to fall back to the built-in encoders.
class FFmpegMediaIO {
public:
    FFmpegMediaIO() = delete;

    // Throws imageMetadataFailed unless ffprobe reports exactly two positive numbers.
    static MediaImageSize imageSize(const std::filesystem::path& file);
    // The first frame as RGBA; a file of several frames fails the image's size check.
    static MediaImage decodeImage(const std::filesystem::path& file);
    // The image after one H.264 intra encode at `crf`, cropped to even sides; narrower or lower
    // than 2 pixels it comes back unchanged.
    static MediaImage h264RoundTrip(const MediaImage& image, std::int64_t crf);

    // `rgb24` holds the packed RGB frames back to back; the encoder takes as many whole frames as
    // it holds. Throws videoOperationFailed "Invalid MP4 dimensions or frame rate." when a side,
    // the frame count or the rate is below 1.
    static void writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, std::int64_t fps, const std::filesystem::path& output);
    // Frames are streamed one by one; a frame of the wrong size throws invalidBufferSize.
    static void writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, double fps, const std::filesystem::path& output);
    // HEVC 10-bit with BT.2020 primaries, tagged HLG; the floats are HLG-coded signal values.
    static void writeHLGMP4(const MediaRGBFloatFrameProducer& rgbFloatFrameAt, std::int64_t width,
                            std::int64_t height, std::int64_t frameCount, double fps,
                            const std::filesystem::path& output);

    // "mp3", "opus", "aac" or "flac", in any case and with surrounding blanks. Every failure is
    // audioEncodeFailed for the output.
    static void transcodeAudio(const std::filesystem::path& input, const std::filesystem::path& output,
                               const std::string& format);

    // The first video stream copied, the first audio stream as AAC, padded with silence or cut to
    // the video's duration. A bit rate below 1 is passed as 1.
    static void mux(const std::filesystem::path& videoURL, const std::filesystem::path& audioURL,
                    const std::filesystem::path& outputURL, std::optional<std::int64_t> audioBitRate);

    // Throws videoOperationFailed "Could not determine video duration for muxing." unless
    // ffprobe prints a finite positive number.
    static double videoDurationSeconds(const std::filesystem::path& video);

    // Interleaved RGB floats as the tool's planar gbrpf32le bytes: the green plane, then blue,
    // then red, little-endian.
    static std::string planarGBRData(std::span<const float> rgb);
};

}  // namespace zandrel
