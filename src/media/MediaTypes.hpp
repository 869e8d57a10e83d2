#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The value records that media readers and writers hand to the rest of the program. Copies are
// independent; equality compares every field.
namespace zandrel {

// A decoded 8-bit picture: straight (not premultiplied) RGBA, top row first.
class MediaImage {
public:
    // Throws MediaIOError invalidImageDimensions unless both sides are at least 1 (checked first),
    // then invalidBufferSize unless `rgba8` holds exactly width × height × 4 bytes.
    MediaImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba8);

    std::int64_t width() const noexcept { return width_; }
    std::int64_t height() const noexcept { return height_; }
    // Pixels may be edited in place; the span keeps the length fixed.
    std::span<const std::uint8_t> rgba8() const noexcept { return rgba8_; }
    std::span<std::uint8_t> rgba8() noexcept { return rgba8_; }

    bool operator==(const MediaImage&) const = default;

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<std::uint8_t> rgba8_;
};

// The pixel size of a picture, as a probe reads it from a file without decoding the pixels.
struct MediaImageSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const MediaImageSize&) const = default;
};

// A floating-point RGB picture in linear light; values may exceed 1 or be negative.
class MediaFloatImage {
public:
    // Throws MediaIOError invalidImageDimensions, then invalidBufferSize with both counts in bytes
    // (values × 4) unless `rgb` holds exactly width × height × 3 values.
    MediaFloatImage(std::int64_t width, std::int64_t height, std::vector<float> rgb);

    std::int64_t width() const noexcept { return width_; }
    std::int64_t height() const noexcept { return height_; }
    // Interleaved red, green, blue; editable in place at a fixed length.
    std::span<const float> rgb() const noexcept { return rgb_; }
    std::span<float> rgb() noexcept { return rgb_; }

    bool operator==(const MediaFloatImage&) const = default;

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<float> rgb_;
};

// Decoded audio samples. The sample count is not checked against the channel count.
struct MediaAudioBuffer {
    // A sample rate or channel count below 1 is stored as 1.
    MediaAudioBuffer(std::vector<float> samples, std::int64_t sampleRate, std::int64_t channelCount,
                     bool isInterleaved);

    std::vector<float> samples;
    std::int64_t sampleRate;
    std::int64_t channelCount;
    // True: the channels of one frame are adjacent. False: one channel after the other.
    bool isInterleaved;

    bool operator==(const MediaAudioBuffer&) const = default;
};

// What a probe of an audio file reports without decoding it; stored as given.
struct MediaAudioMetadata {
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    std::int64_t frameCount = 0;
    double durationSeconds = 0;

    bool operator==(const MediaAudioMetadata&) const = default;
};

// A video decoded into numbered image files, one per frame in playback order.
struct VideoFrameSequence {
    // `fps` is stored as at least 1.0 (NaN becomes 1.0); a negative width or height as 0.
    VideoFrameSequence(std::vector<std::filesystem::path> frameURLs, double fps, std::int64_t frameWidth,
                       std::int64_t frameHeight,
                       std::optional<std::vector<std::int64_t>> sourceFrameIndices = std::nullopt);

    std::vector<std::filesystem::path> frameURLs;
    double fps;
    std::int64_t frameWidth;
    std::int64_t frameHeight;
    // For a sampled sequence, the source index of each listed frame; absent when the frames are
    // the video's own frames in order.
    std::optional<std::vector<std::int64_t>> sourceFrameIndices;

    bool operator==(const VideoFrameSequence&) const = default;
};

// A resize request: exactly the given size, or scaled to cover it.
struct ImageResizeMode {
    enum class Kind { exact, aspectFill };

    static ImageResizeMode exact(std::int64_t width, std::int64_t height) {
        return {Kind::exact, width, height};
    }
    static ImageResizeMode aspectFill(std::int64_t width, std::int64_t height) {
        return {Kind::aspectFill, width, height};
    }

    Kind kind = Kind::exact;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const ImageResizeMode&) const = default;
};

// The colour description written into an EXR header.
struct MediaEXRColorMetadata {
    // CIE xy of the red, green and blue primaries and of the white point:
    // red x, red y, green x, green y, blue x, blue y, white x, white y.
    std::array<float, 8> chromaticities{};
    std::string colorSpace;

    bool operator==(const MediaEXRColorMetadata&) const = default;

    // Rec. 709 primaries, D65 white, "sRGB".
    static const MediaEXRColorMetadata rec709Linear;
    // ACES AP1 primaries, ACES white, "ACEScg".
    static const MediaEXRColorMetadata acescgLinear;
    // The AP1 values again, "ACEScct".
    static const MediaEXRColorMetadata acescct;
    // The Rec. 709 values again (not a wide-gamut set), "LogC3".
    static const MediaEXRColorMetadata logC3;
};

}  // namespace zandrel
