#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "media/MediaTypes.hpp"
#include "media/MediaVideoDecodeLimits.hpp"
#include "media/MediaVideoFrameProducer.hpp"
#include "media/MediaVideoSamplingStrategy.hpp"
#include "media/PlatformMediaVideoReader.hpp"

namespace zandrel {

// The single entry point through which the program reads and writes video. Raw-frame MP4 writing
// and muxing with an audio bit rate prefer the external ffmpeg and fall back to the built-in
// libav writers when ffmpeg cannot be found, unless ZANDREL_FFMPEG is set (then a wrong explicit
// path is reported, not hidden). Everything else uses the built-in layer only.
class MediaVideoIO {
public:
    MediaVideoIO() = delete;

    // Throws videoOperationFailed "Invalid MP4 dimensions or frame rate." when a side, the frame
    // count or the rate is below 1; on the fallback, invalidBufferSize unless `rgb24` holds
    // exactly width × height × 3 × frameCount bytes.
    static void writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, std::int64_t fps, const std::filesystem::path& output);
    // Frames are asked for in order, each width × height × 4 bytes (else invalidBufferSize); the
    // rate must be finite and positive.
    static void writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, double fps, const std::filesystem::path& output);
    static void writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width, std::int64_t height,
                         std::int64_t frameCount, std::int64_t fps, const std::filesystem::path& output);

    // With a bit rate, ffmpeg muxes (AAC at that rate, padded or cut to the video); without one,
    // or on the fallback (which drops the bit rate), the built-in muxer.
    static void mux(const std::filesystem::path& videoURL, const std::filesystem::path& audioURL,
                    const std::filesystem::path& outputURL,
                    std::optional<std::int64_t> audioBitRate = std::nullopt);

    // See PlatformMediaVideoReader::extractFrames; `decodeLimits` are enforced there.
    static VideoFrameSequence extractFrames(
        const std::filesystem::path& video, const std::filesystem::path& folder,
        std::optional<std::int64_t> endFrame = std::nullopt,
        const std::optional<MediaVideoDecodeLimits>& decodeLimits = std::nullopt,
        const PlatformMediaVideoReader::SequenceValidator& validateDecodedSequence = {});

    // Throws videoOperationFailed "Video sampling requires a positive finite rate and frame
    // limit." unless the rate is finite and above 0 and the limit at least 1.
    static VideoFrameSequence sampleFrames(const std::filesystem::path& video,
                                           const std::filesystem::path& folder, double framesPerSecond,
                                           std::int64_t maximumFrames, MediaVideoSamplingStrategy strategy,
                                           std::stop_token stopToken = {});

    static void writeVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                           const std::filesystem::path& output);
    static void writePaletteVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                                  const std::filesystem::path& output);

    // Never fails: an unreadable or missing file has no audio track.
    static bool hasAudioTrack(const std::filesystem::path& file) noexcept;
};

}  // namespace zandrel
