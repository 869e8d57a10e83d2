#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../MemoryFile.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaVideoDecodeLimits.hpp"
#include "media/PlatformMediaVideoReader.hpp"

// The video reader on arbitrary bytes: frames extracted within decode limits and sampled by a
// rate, each answering with frames within what was asked for or the module's own error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel;
    using fuzzing::require;
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zandrel-video-fuzz-" + std::to_string(::getpid()));
    const fuzzing::MemoryFile file(data, size);
    const MediaVideoDecodeLimits limits{.maximumPixelCountPerFrame = 256 * 256,
                                        .maximumAggregatePixelCount = 4 * 256 * 256};
    try {
        const VideoFrameSequence frames =
            PlatformMediaVideoReader::extractFrames(file.path(), folder, 7, limits, {});
        require(!frames.frameURLs.empty() && frames.frameURLs.size() <= 8);
        require(frames.frameWidth * frames.frameHeight * static_cast<std::int64_t>(frames.frameURLs.size()) <=
                limits.maximumAggregatePixelCount);
    } catch (const MediaIOError&) {
    }
    std::filesystem::remove_all(folder);
    try {
        const VideoFrameSequence frames = PlatformMediaVideoReader::sampleFrames(
            file.path(), folder, 2, 2, MediaVideoSamplingStrategy::timestampFirstAtOrAfter);
        require(!frames.frameURLs.empty() && frames.frameURLs.size() <= 2);
    } catch (const MediaIOError&) {
    }
    std::filesystem::remove_all(folder);
    PlatformMediaVideoReader::hasAudioTrack(file.path());
    return 0;
}
