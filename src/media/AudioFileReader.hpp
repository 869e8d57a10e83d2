#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace zandrel {

// One opened audio file, read as interleaved 32-bit float frames at the file's own rate and
// channel count.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    virtual std::int64_t sampleRate() const = 0;
    virtual std::int64_t channelCount() const = 0;
    // The length the file declares. Compressed files may declare an estimate; reading stops at
    // the real end either way.
    virtual std::int64_t frameCount() const = 0;

    // Positions the next read at `frame` (0 is the first).
    virtual void seek(std::int64_t frame) = 0;
    // Appends at most `frames` frames to `samples`; returns how many arrived, 0 at the end.
    virtual std::int64_t read(std::int64_t frames, std::vector<float>& samples) = 0;

    // Opens `file` through the outside-file opener (a regular file, never a FIFO or a device),
    // then reads it with libsndfile first (WAV, AIFF, FLAC, Ogg, MP3 and its other formats) and
    // libav for what it lacks (AAC in M4A or MP4, the audio of video files). Throws MediaIOError
    // audioDecodeFailed for `file` with the reason when it cannot be opened or neither reads it.
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& file);
};

}  // namespace zandrel
