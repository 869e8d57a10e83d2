#include "media/MediaImageIO.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "media/FFmpegMediaIO.hpp"
#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"
#include "media/PillowJPEGDecoder.hpp"
#include "media/PillowRGBResize.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "platform/OutsideFile.hpp"

// The float arithmetic below is written in the grouping the models' reference preprocessing uses;
// the project compiles in ISO mode, so GCC keeps it free of fused multiply-adds.
namespace zandrel {

namespace {

// Checked before any size is multiplied, so a negative or huge request is the caller's error
// rather than an overflow or an allocation failure.
void requireAdmittedTarget(std::int64_t width, std::int64_t height) {
    if (!ImageDecodeLimit::admitsTarget(width, height)) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
}

// Nearest source index for each output index along one axis.
std::vector<std::int64_t> nearestIndices(std::int64_t sourceSize, std::int64_t targetSize) {
    std::vector<std::int64_t> indices(static_cast<std::size_t>(targetSize));
    const double ratio = static_cast<double>(sourceSize) / static_cast<double>(targetSize);
    for (std::int64_t i = 0; i < targetSize; ++i) {
        const auto index = static_cast<std::int64_t>(ratio * (static_cast<double>(i) + 0.5));
        indices[static_cast<std::size_t>(i)] = std::min(sourceSize - 1, index);
    }
    return indices;
}

struct BilinearTap {
    std::int64_t first;
    std::int64_t second;
    float weight;
};

std::vector<BilinearTap> bilinearTaps(std::int64_t sourceSize, std::int64_t coverSize, std::int64_t offset,
                                      std::int64_t targetSize) {
    std::vector<BilinearTap> taps;
    taps.reserve(static_cast<std::size_t>(targetSize));
    for (std::int64_t i = 0; i < targetSize; ++i) {
        const double position = ((static_cast<double>(offset + i) + 0.5) * static_cast<double>(sourceSize)) /
                                    static_cast<double>(coverSize) -
                                0.5;
        const auto first =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(position)), 0, sourceSize - 1);
        const std::int64_t second = std::min(first + 1, sourceSize - 1);
        const double weight = std::clamp(position - static_cast<double>(first), 0.0, 1.0);
        taps.push_back({first, second, static_cast<float>(weight)});
    }
    return taps;
}

std::int64_t rgbByteCount(std::int64_t width, std::int64_t height) {
    std::int64_t pixels = 0;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 3, &bytes)) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
    return bytes;
}

void requireRGBByteCount(std::span<const std::uint8_t> bytes, std::int64_t width, std::int64_t height) {
    const std::int64_t expected = rgbByteCount(width, height);
    if (static_cast<std::int64_t>(bytes.size()) != expected) {
        throw MediaIOError::invalidBufferSize(expected, static_cast<std::int64_t>(bytes.size()));
    }
}

}  // namespace

MediaImage MediaImageIO::decode(const std::filesystem::path& path) {
    return PlatformMediaImageIO::decode(path);
}

MediaImage MediaImageIO::decode(std::span<const std::uint8_t> data) {
    return PlatformMediaImageIO::decode(data);
}

MediaImageSize MediaImageIO::size(const std::filesystem::path& path) {
    return PlatformMediaImageIO::size(path);
}

void MediaImageIO::writePNG(const MediaImage& image, const std::filesystem::path& path) {
    PlatformMediaImageIO::writePNG(image, path);
}

std::string MediaImageIO::pngData(const MediaImage& image) {
    return PlatformMediaImageIO::pngData(image);
}

MediaImage MediaImageIO::resized(MediaImage image, std::int64_t width, std::int64_t height) {
    requireAdmittedTarget(width, height);
    if (width == image.width() && height == image.height()) {
        return image;
    }
    const std::vector<std::int64_t> rows = nearestIndices(image.height(), height);
    const std::vector<std::int64_t> columns = nearestIndices(image.width(), width);
    const std::uint8_t* source = image.rgba8().data();
    std::vector<std::uint8_t> output(static_cast<std::size_t>(width * height * 4));
    std::uint8_t* target = output.data();
    for (const std::int64_t row : rows) {
        const std::uint8_t* sourceRow = source + static_cast<std::size_t>(row * image.width()) * 4;
        for (const std::int64_t column : columns) {
            std::copy_n(sourceRow + column * 4, 4, target);
            target += 4;
        }
    }
    return MediaImage(width, height, std::move(output));
}

MediaImage MediaImageIO::centerCropped(MediaImage image, std::int64_t width, std::int64_t height) {
    requireAdmittedTarget(width, height);
    const double sourceWidth = static_cast<double>(image.width());
    const double sourceHeight = static_cast<double>(image.height());
    const double scale =
        std::max(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
    const std::int64_t coverWidth =
        std::max(width, static_cast<std::int64_t>(std::round(scale * sourceWidth)));
    const std::int64_t coverHeight =
        std::max(height, static_cast<std::int64_t>(std::round(scale * sourceHeight)));
    const MediaImage cover = resized(std::move(image), coverWidth, coverHeight);
    const std::int64_t left = (coverWidth - width) / 2;
    const std::int64_t top = (coverHeight - height) / 2;
    std::vector<std::uint8_t> output(static_cast<std::size_t>(width * height * 4));
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* sourceRow =
            cover.rgba8().data() + static_cast<std::size_t>((top + y) * coverWidth + left) * 4;
        std::copy_n(sourceRow, rowBytes, output.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    return MediaImage(width, height, std::move(output));
}

MediaImage MediaImageIO::compositeOnWhite(MediaImage image) {
    const std::span<std::uint8_t> pixels = image.rgba8();
    for (std::size_t index = 0; index < pixels.size(); index += 4) {
        const unsigned alpha = pixels[index + 3];
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const unsigned colour = pixels[index + channel];
            pixels[index + channel] =
                static_cast<std::uint8_t>((colour * alpha + (255 - alpha) * 255 + 127) / 255);
        }
        pixels[index + 3] = 255;
    }
    return image;
}

std::vector<float> MediaImageIO::rgbCHWFloat(const MediaImage& image, bool normalizedToMinusOneToOne) {
    const auto plane = static_cast<std::size_t>(image.width() * image.height());
    std::vector<float> output(plane * 3);
    const std::uint8_t* pixels = image.rgba8().data();
    for (std::size_t index = 0; index < plane; ++index) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            float value = static_cast<float>(pixels[index * 4 + channel]) / 255.0f;
            if (normalizedToMinusOneToOne) {
                value = (value + value) - 1.0f;
            }
            output[channel * plane + index] = value;
        }
    }
    return output;
}

std::vector<float> MediaImageIO::rescaledRGBCHWFloat(const MediaImage& image, float rescaleFactor,
                                                     bool normalizedToMinusOneToOne) {
    const auto plane = static_cast<std::size_t>(image.width() * image.height());
    std::vector<float> output(plane * 3);
    const std::uint8_t* pixels = image.rgba8().data();
    for (std::size_t index = 0; index < plane; ++index) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            float value = rescaleFactor * static_cast<float>(pixels[index * 4 + channel]);
            if (normalizedToMinusOneToOne) {
                value = (value - 0.5f) * 2.0f;
            }
            output[channel * plane + index] = value;
        }
    }
    return output;
}

std::vector<float> MediaImageIO::bilinearCenterCroppedRGBCHWFloat(const MediaImage& image, std::int64_t width,
                                                                  std::int64_t height,
                                                                  bool normalizedToMinusOneToOne) {
    requireAdmittedTarget(width, height);
    const std::int64_t sourceWidth = image.width();
    const std::int64_t sourceHeight = image.height();
    const double scale = std::max(static_cast<double>(height) / static_cast<double>(sourceHeight),
                                  static_cast<double>(width) / static_cast<double>(sourceWidth));
    const std::int64_t coverHeight =
        std::max(height, static_cast<std::int64_t>(std::ceil(scale * static_cast<double>(sourceHeight))));
    const std::int64_t coverWidth =
        std::max(width, static_cast<std::int64_t>(std::ceil(scale * static_cast<double>(sourceWidth))));
    const std::vector<BilinearTap> rows =
        bilinearTaps(sourceHeight, coverHeight, (coverHeight - height) / 2, height);
    const std::vector<BilinearTap> columns =
        bilinearTaps(sourceWidth, coverWidth, (coverWidth - width) / 2, width);

    const auto plane = static_cast<std::size_t>(width * height);
    std::vector<float> output(plane * 3);
    const std::uint8_t* pixels = image.rgba8().data();
    const auto at = [&](std::int64_t y, std::int64_t x, std::size_t channel) {
        return static_cast<float>(pixels[static_cast<std::size_t>(y * sourceWidth + x) * 4 + channel]);
    };
    for (std::int64_t i = 0; i < height; ++i) {
        const BilinearTap& row = rows[static_cast<std::size_t>(i)];
        for (std::int64_t k = 0; k < width; ++k) {
            const BilinearTap& column = columns[static_cast<std::size_t>(k)];
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const float p00 = at(row.first, column.first, channel);
                const float p01 = at(row.first, column.second, channel);
                const float p10 = at(row.second, column.first, channel);
                const float p11 = at(row.second, column.second, channel);
                const float top = (p01 - p00) * column.weight + p00;
                const float bottom = (p11 - p10) * column.weight + p10;
                float value = top + row.weight * (bottom - top);
                value = value / 255.0f;
                if (normalizedToMinusOneToOne) {
                    value = (value + value) - 1.0f;
                }
                output[channel * plane + static_cast<std::size_t>(i * width + k)] = value;
            }
        }
    }
    return output;
}

MediaImage MediaImageIO::imageFromRGBCHW(std::span<const std::uint8_t> bytes, std::int64_t width,
                                         std::int64_t height) {
    requireRGBByteCount(bytes, width, height);
    const std::size_t plane = bytes.size() / 3;
    std::vector<std::uint8_t> rgba(plane * 4);
    for (std::size_t index = 0; index < plane; ++index) {
        rgba[index * 4] = bytes[index];
        rgba[index * 4 + 1] = bytes[plane + index];
        rgba[index * 4 + 2] = bytes[2 * plane + index];
        rgba[index * 4 + 3] = 255;
    }
    return MediaImage(width, height, std::move(rgba));
}

MediaImage MediaImageIO::imageFromRGBHWC(std::span<const std::uint8_t> bytes, std::int64_t width,
                                         std::int64_t height) {
    requireRGBByteCount(bytes, width, height);
    const std::size_t pixelCount = bytes.size() / 3;
    std::vector<std::uint8_t> rgba(pixelCount * 4);
    for (std::size_t index = 0; index < pixelCount; ++index) {
        rgba[index * 4] = bytes[index * 3];
        rgba[index * 4 + 1] = bytes[index * 3 + 1];
        rgba[index * 4 + 2] = bytes[index * 3 + 2];
        rgba[index * 4 + 3] = 255;
    }
    return MediaImage(width, height, std::move(rgba));
}

MediaImage MediaImageIO::h264RoundTrip(MediaImage image, std::int64_t crf) {
    if (crf < 0 || crf > 51) {
        throw MediaIOError::videoOperationFailed("H.264 CRF must be in 0...51.");
    }
    if (crf == 0 || image.width() < 2 || image.height() < 2) {
        return image;
    }
    return FFmpegMediaIO::h264RoundTrip(image, crf);
}

MediaImage MediaImageIO::bicubicResizedRGB(const MediaImage& image, std::int64_t width, std::int64_t height) {
    return PillowRGBResize::resized(image, width, height);
}

MediaImage MediaImageIO::decodeWithPillowJPEG(const std::filesystem::path& path) {
    std::optional<MediaFileBytes> file;
    try {
        file.emplace(PlatformMediaImageIO::readFile(path));
    } catch (const OutsideFileError&) {
        throw MediaIOError::imageDecodeFailed(path);
    }
    const std::span<const std::uint8_t> bytes = file->bytes();
    if (!PillowJPEGDecoder::hasSignature(bytes)) {
        return PlatformMediaImageIO::decode(path);
    }
    auto image = PillowJPEGDecoder::decode(bytes, path);
    if (!image) {
        throw MediaIOError::imageDecodeFailed(path);
    }
    return std::move(*image);
}

}  // namespace zandrel
