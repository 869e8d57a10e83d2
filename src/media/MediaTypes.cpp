#include "media/MediaTypes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "media/MediaIOError.hpp"

namespace zandrel {

namespace {

// width × height × perPixel, or nothing when it does not fit a signed 64-bit integer.
std::optional<std::int64_t> checkedElementCount(std::int64_t width, std::int64_t height,
                                                std::int64_t perPixel) {
    constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    if (width > maximum / height || width * height > maximum / perPixel) {
        return std::nullopt;
    }
    return width * height * perPixel;
}

void requirePositiveSides(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
}

// Byte counts are reported for float buffers too, so the limit is on values × 4.
std::int64_t requireElementCount(std::int64_t width, std::int64_t height, std::int64_t perPixel,
                                 std::int64_t bytesPerElement) {
    const auto count = checkedElementCount(width, height, perPixel * bytesPerElement);
    if (!count) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
    return *count / bytesPerElement;
}

std::int64_t byteCount(std::size_t elements, std::int64_t bytesPerElement) {
    return static_cast<std::int64_t>(elements) * bytesPerElement;
}

}  // namespace

MediaImage::MediaImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba8)
    : width_(width), height_(height), rgba8_(std::move(rgba8)) {
    requirePositiveSides(width, height);
    const std::int64_t expected = requireElementCount(width, height, 4, 1);
    if (byteCount(rgba8_.size(), 1) != expected) {
        throw MediaIOError::invalidBufferSize(expected, byteCount(rgba8_.size(), 1));
    }
}

MediaFloatImage::MediaFloatImage(std::int64_t width, std::int64_t height, std::vector<float> rgb)
    : width_(width), height_(height), rgb_(std::move(rgb)) {
    requirePositiveSides(width, height);
    const std::int64_t expected = requireElementCount(width, height, 3, 4);
    if (static_cast<std::int64_t>(rgb_.size()) != expected) {
        throw MediaIOError::invalidBufferSize(expected * 4, byteCount(rgb_.size(), 4));
    }
}

MediaAudioBuffer::MediaAudioBuffer(std::vector<float> samples, std::int64_t sampleRate,
                                   std::int64_t channelCount, bool isInterleaved)
    : samples(std::move(samples)),
      sampleRate(std::max<std::int64_t>(sampleRate, 1)),
      channelCount(std::max<std::int64_t>(channelCount, 1)),
      isInterleaved(isInterleaved) {}

VideoFrameSequence::VideoFrameSequence(std::vector<std::filesystem::path> frameURLs, double fps,
                                       std::int64_t frameWidth, std::int64_t frameHeight,
                                       std::optional<std::vector<std::int64_t>> sourceFrameIndices)
    : frameURLs(std::move(frameURLs)),
      fps(std::isnan(fps) ? 1.0 : std::max(fps, 1.0)),
      frameWidth(std::max<std::int64_t>(frameWidth, 0)),
      frameHeight(std::max<std::int64_t>(frameHeight, 0)),
      sourceFrameIndices(std::move(sourceFrameIndices)) {}

const MediaEXRColorMetadata MediaEXRColorMetadata::rec709Linear{
    {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}, "sRGB"};
const MediaEXRColorMetadata MediaEXRColorMetadata::acescgLinear{
    {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f}, "ACEScg"};
const MediaEXRColorMetadata MediaEXRColorMetadata::acescct{acescgLinear.chromaticities, "ACEScct"};
const MediaEXRColorMetadata MediaEXRColorMetadata::logC3{rec709Linear.chromaticities, "LogC3"};

}  // namespace zandrel
