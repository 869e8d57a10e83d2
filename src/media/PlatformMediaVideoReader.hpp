#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/MediaTypes.hpp"
#include "media/MediaVideoDecodeLimits.hpp"
#include "media/MediaVideoSamplingStrategy.hpp"

namespace zandrel {

// Decodes video files into folders of numbered PNG frames ("frame_00000.png", ...) with the
// program's own libav layer, so that video reading needs no external program. Files are opened
// through the outside-file opener and read only as the container formats libav::InputContext
// allows. Frames are shown
// upright (the file's display rotation applied), except by the single-pass timestamp strategy,
// which writes them as stored. Frame files of the same name are replaced; other files in the
// folder are left alone, and nothing is removed after a failure.
class PlatformMediaVideoReader {
public:
    PlatformMediaVideoReader() = delete;

    // Called with width, height and frame count before any frame file is written, and again
    // when the decoded size changes; its exceptions stop the extraction.
    using SequenceValidator =
        std::function<void(std::int64_t width, std::int64_t height, std::int64_t frameCount)>;

    // Every frame from the start, up to `endFrame` (inclusive) when given, at exact frame times of
    // the track's rate (30 when the file gives none), for the length the file declares but never
    // past its last decoded frame. The sequence's size is the first frame's. With `decodeLimits`,
    // a sequence whose frames or total (for the declared length) exceed them fails with
    // videoOperationFailed before the first file is written (or when the size grows).
    static VideoFrameSequence extractFrames(const std::filesystem::path& video,
                                            const std::filesystem::path& folder,
                                            std::optional<std::int64_t> endFrame,
                                            const std::optional<MediaVideoDecodeLimits>& decodeLimits,
                                            const SequenceValidator& validateDecodedSequence);

    // At most `maximumFrames` frames chosen by `strategy` at `framesPerSecond` (both positive;
    // the facade checks them). `stopToken` is checked once per decoded frame of the single-pass
    // strategy, which then throws CancellationError.
    static VideoFrameSequence sampleFrames(const std::filesystem::path& video,
                                           const std::filesystem::path& folder, double framesPerSecond,
                                           std::int64_t maximumFrames, MediaVideoSamplingStrategy strategy,
                                           std::stop_token stopToken = {});

    // `requestedCount` indices spread over 0 ... sourceCount - 1, first and last included.
    static std::vector<std::int64_t> evenlySpacedIndices(std::int64_t sourceCount,
                                                         std::int64_t requestedCount);

    // Whether the file lists an audio stream; an unreadable or missing file has none.
    static bool hasAudioTrack(const std::filesystem::path& file) noexcept;

    // "frame_%05d.png" for `index`.
    static std::string frameFileName(std::int64_t index);
};

}  // namespace zandrel
