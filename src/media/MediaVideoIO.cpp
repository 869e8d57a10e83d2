#include "media/MediaVideoIO.hpp"

#include <stdlib.h>

#include <cmath>
#include <utility>

#include "media/FFmpegMediaIO.hpp"
#include "media/MediaIOError.hpp"
#include "media/PlatformMediaVideoWriter.hpp"

namespace zandrel {

namespace {

// Runs the external path; only a missing ffmpeg that nobody named explicitly falls back.
template <typename External, typename Fallback>
void preferringFFmpeg(External external, Fallback fallback) {
    try {
        external();
    } catch (const MediaIOError& error) {
        if (error.errorCase() != MediaIOErrorCase::missingTool || ::getenv("ZANDREL_FFMPEG") != nullptr) {
            throw;
        }
        fallback();
    }
}

}  // namespace

void MediaVideoIO::writeMP4(std::span<const std::uint8_t> rgb24, std::int64_t width, std::int64_t height,
                            std::int64_t frameCount, std::int64_t fps, const std::filesystem::path& output) {
    preferringFFmpeg([&] { FFmpegMediaIO::writeMP4(rgb24, width, height, frameCount, fps, output); },
                     [&] {
                         PlatformMediaVideoWriter::writeMP4(rgb24, width, height, frameCount,
                                                            static_cast<double>(fps), output);
                     });
}

void MediaVideoIO::writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width,
                            std::int64_t height, std::int64_t frameCount, double fps,
                            const std::filesystem::path& output) {
    preferringFFmpeg(
        [&] { FFmpegMediaIO::writeMP4(bgra32FrameAt, width, height, frameCount, fps, output); },
        [&] { PlatformMediaVideoWriter::writeMP4(bgra32FrameAt, width, height, frameCount, fps, output); });
}

void MediaVideoIO::writeMP4(const MediaBGRAFrameProducer& bgra32FrameAt, std::int64_t width,
                            std::int64_t height, std::int64_t frameCount, std::int64_t fps,
                            const std::filesystem::path& output) {
    writeMP4(bgra32FrameAt, width, height, frameCount, static_cast<double>(fps), output);
}

void MediaVideoIO::mux(const std::filesystem::path& videoURL, const std::filesystem::path& audioURL,
                       const std::filesystem::path& outputURL, std::optional<std::int64_t> audioBitRate) {
    if (!audioBitRate) {
        PlatformMediaVideoWriter::mux(videoURL, audioURL, outputURL);
        return;
    }
    preferringFFmpeg([&] { FFmpegMediaIO::mux(videoURL, audioURL, outputURL, audioBitRate); },
                     [&] { PlatformMediaVideoWriter::mux(videoURL, audioURL, outputURL); });
}

VideoFrameSequence MediaVideoIO::extractFrames(
    const std::filesystem::path& video, const std::filesystem::path& folder,
    std::optional<std::int64_t> endFrame, const std::optional<MediaVideoDecodeLimits>& decodeLimits,
    const PlatformMediaVideoReader::SequenceValidator& validateDecodedSequence) {
    return PlatformMediaVideoReader::extractFrames(video, folder, endFrame, decodeLimits,
                                                   validateDecodedSequence);
}

VideoFrameSequence MediaVideoIO::sampleFrames(const std::filesystem::path& video,
                                              const std::filesystem::path& folder, double framesPerSecond,
                                              std::int64_t maximumFrames, MediaVideoSamplingStrategy strategy,
                                              std::stop_token stopToken) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || maximumFrames < 1) {
        throw MediaIOError::videoOperationFailed(
            "Video sampling requires a positive finite rate and frame limit.");
    }
    return PlatformMediaVideoReader::sampleFrames(video, folder, framesPerSecond, maximumFrames, strategy,
                                                  std::move(stopToken));
}

void MediaVideoIO::writeVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                              const std::filesystem::path& output) {
    PlatformMediaVideoWriter::writeVideo(frameURLs, fps, output);
}

void MediaVideoIO::writePaletteVideo(const std::vector<std::filesystem::path>& frameURLs, double fps,
                                     const std::filesystem::path& output) {
    PlatformMediaVideoWriter::writePaletteVideo(frameURLs, fps, output);
}

bool MediaVideoIO::hasAudioTrack(const std::filesystem::path& file) noexcept {
    return PlatformMediaVideoReader::hasAudioTrack(file);
}

}  // namespace zandrel
