#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "media/MediaTypes.hpp"

namespace zandrel {

// The one place where the program reads and writes audio files. Decoding goes through the
// platform back end only, transcoding through ffmpeg only; the float WAV writer is its own.
// Every buffer it returns is interleaved. Failures are MediaIOError values, file-system failures
// std::filesystem::filesystem_error.
class MediaAudioIO {
public:
    MediaAudioIO() = delete;

    // Gives the samples of the half-open index range [start, end) of the file being written.
    using SampleProducer = std::function<std::vector<float>(std::int64_t start, std::int64_t end)>;

    static MediaAudioBuffer decode(const std::filesystem::path& file, std::int64_t targetSampleRate,
                                   std::int64_t channels);
    static MediaAudioMetadata probe(const std::filesystem::path& file);

    // The frames from `startTime` (rounded down to a frame of the file's own rate) for
    // `duration` seconds (rounded up), never past the end. Throws invalidAudioRange before opening
    // the file unless the start is finite and not negative and the duration finite and positive.
    static MediaAudioBuffer decodeSegment(const std::filesystem::path& file, double startTime,
                                          double duration, std::int64_t targetSampleRate,
                                          std::int64_t channels);

    // A 32-bit float WAV file (format tag 3, 44-byte header). A rate or channel count below 1 is
    // written as 1. The file is written beside the output and moved over it only when complete.
    static void writeFloatWAV(std::span<const float> samples, std::int64_t sampleRate, std::int64_t channels,
                              const std::filesystem::path& output);
    // The same, asking `samplesAt` for one chunk of whole frames at a time (about
    // `chunkSampleCount` samples), so long audio never sits in memory whole. A chunk of the wrong
    // length fails with invalidBufferSize counted in bytes.
    static void writeFloatWAV(std::int64_t sampleCount, std::int64_t sampleRate, std::int64_t channels,
                              std::int64_t chunkSampleCount, const std::filesystem::path& output,
                              const SampleProducer& samplesAt);

    // "mp3", "opus", "aac" or "flac" through ffmpeg; every failure is audioEncodeFailed.
    static void transcode(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::string& format);
};

}  // namespace zandrel
