#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "media/AudioFileReader.hpp"
#include "media/MediaTypes.hpp"

namespace zandrel {

// Decodes audio files with the program's own layer (libsndfile, libav for AAC and the audio of
// video files) into the interleaved float buffers models consume, converting the channel count
// and the sample rate (libsoxr) piece by piece as the file is read, so that only the converted
// audio is ever held whole. Failures are MediaIOError audioDecodeFailed for the file being read.
class PlatformMediaAudioIO {
public:
    PlatformMediaAudioIO() = delete;

    // Reads the header only. The rate is rounded to whole hertz; the duration is frames / rate.
    static MediaAudioMetadata probe(const std::filesystem::path& file);

    // The whole file at `targetSampleRate` with `channels` channels (each at least 1). A file
    // without frames fails with "Audio file is empty.".
    static MediaAudioBuffer decode(const std::filesystem::path& file, std::int64_t targetSampleRate,
                                   std::int64_t channels);

    // Up to `frameCount` frames from the reader's position (fewer at the end of the file),
    // converted; a target rate more than 256 times the file's is refused. Several channels become one by
    // averaging them; one becomes several by copying it; otherwise the first channels are kept and added ones
    // are silent. Samples pass unchanged when rate and channel count already match.
    static MediaAudioBuffer readConverted(AudioFileReader& reader, std::int64_t frameCount,
                                          std::int64_t targetSampleRate, std::int64_t channels,
                                          const std::filesystem::path& file);
};

}  // namespace zandrel
