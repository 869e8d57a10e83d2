#include "media/MediaHDRImageIO.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaFileBytes.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaOpenEXRWriter.hpp"
#include "media/OpenEXRImageDecoder.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "platform/OutsideFile.hpp"

// The float arithmetic is single precision in the written grouping; the project compiles in ISO
// mode, where GCC does not fuse multiply-adds.
namespace zandrel {

namespace {

std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

bool hasEXRExtension(const std::filesystem::path& path) {
    return lowercasedASCII(path.extension().string()) == ".exr";
}

// Checked before any size is multiplied, so a negative or huge request is the caller's error
// rather than an overflow or an allocation failure.
void requireAdmittedTarget(std::int64_t width, std::int64_t height) {
    if (!ImageDecodeLimit::admitsTarget(width, height)) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
}

// An 8-bit picture rendered without colour management: its stored values, scaled to [0, 1].
MediaFloatImage readEightBitPicture(const std::filesystem::path& path) {
    const MediaImage image = PlatformMediaImageIO::decode(path);
    const std::span<const std::uint8_t> rgba = image.rgba8();
    std::vector<float> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t index = 0; index < rgba.size(); index += 4) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            rgb.push_back(static_cast<float>(rgba[index + channel]) / 255.0f);
        }
    }
    return MediaFloatImage(image.width(), image.height(), std::move(rgb));
}

struct AxisTap {
    std::int64_t first;
    std::int64_t second;
    float weight;
};

std::vector<AxisTap> axisTaps(std::int64_t sourceSize, std::int64_t targetSize) {
    std::vector<AxisTap> taps;
    taps.reserve(static_cast<std::size_t>(targetSize));
    const float ratio = static_cast<float>(sourceSize) / static_cast<float>(targetSize);
    for (std::int64_t i = 0; i < targetSize; ++i) {
        const float position = ratio * (static_cast<float>(i) + 0.5f) - 0.5f;
        std::int64_t first = static_cast<std::int64_t>(std::floor(position));
        first = std::max<std::int64_t>(std::min(first, sourceSize - 1), 0);
        const std::int64_t second = std::min(first + 1, sourceSize - 1);
        const float weight = std::clamp(position - static_cast<float>(first), 0.0f, 1.0f);
        taps.push_back({first, second, weight});
    }
    return taps;
}

std::int64_t reflectedIndex(std::int64_t index, std::int64_t size) {
    if (size == 1) {
        return 0;
    }
    const std::int64_t period = 2 * size - 2;
    const std::int64_t folded = index % period;
    return folded < size ? folded : period - folded;
}

}  // namespace

bool MediaHDRImageIO::isEXR(const std::filesystem::path& path) {
    return hasEXRExtension(path);
}

bool MediaHDRImageIO::isEXRDirectory(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return false;
    }
    try {
        return !exrFrameURLs(path).empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::filesystem::path> MediaHDRImageIO::exrFrameURLs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> frames;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::filesystem::path& path = entry.path();
        if (path.filename().string().starts_with('.') || !hasEXRExtension(path)) {
            continue;
        }
        frames.push_back(path);
    }
    std::sort(frames.begin(), frames.end(), [](const auto& left, const auto& right) {
        return left.filename().string() < right.filename().string();
    });
    return frames;
}

MediaFloatImage MediaHDRImageIO::decodeEXR(const std::filesystem::path& path) {
    // Known once the file's first bytes were seen: an EXR is read here under its own cap, any
    // other picture is left unread for the platform decoder and its caps.
    std::optional<bool> isEXR;
    std::optional<MediaFileBytes> file;
    try {
        file.emplace(path, OpenEXRImageDecoder::signatureBytes,
                     [&isEXR](std::span<const std::uint8_t> leadingBytes) {
                         isEXR = OpenEXRImageDecoder::hasSignature(leadingBytes);
                         return *isEXR ? ImageDecodeLimit::maximumEXRFileBytes : 0;
                     });
    } catch (const OutsideFileError&) {
        if (isEXR != false) {
            throw MediaIOError::imageMetadataFailed(path);
        }
    }
    if (*isEXR) {
        return OpenEXRImageDecoder::decode(file->bytes(), path);
    }
    try {
        return readEightBitPicture(path);
    } catch (const MediaIOError& error) {
        if (error.errorCase() == MediaIOError::Case::imageTooLarge) {
            throw;
        }
        throw MediaIOError::imageMetadataFailed(path);
    } catch (const std::exception&) {
        throw MediaIOError::imageMetadataFailed(path);
    }
}

void MediaHDRImageIO::writeEXR(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata,
                               const std::filesystem::path& path) {
    MediaOpenEXRWriter::write(image, metadata, path);
}

MediaFloatImage MediaHDRImageIO::resized(MediaFloatImage image, std::int64_t width, std::int64_t height) {
    requireAdmittedTarget(width, height);
    if (width == image.width() && height == image.height()) {
        return image;
    }
    const std::vector<AxisTap> rows = axisTaps(image.height(), height);
    const std::vector<AxisTap> columns = axisTaps(image.width(), width);
    const std::span<const float> source = image.rgb();
    const std::int64_t sourceWidth = image.width();
    const auto at = [&](std::int64_t y, std::int64_t x, std::size_t channel) {
        return source[static_cast<std::size_t>(y * sourceWidth + x) * 3 + channel];
    };
    std::vector<float> output(static_cast<std::size_t>(width * height * 3));
    std::size_t index = 0;
    for (const AxisTap& row : rows) {
        const float wy = row.weight;
        for (const AxisTap& column : columns) {
            const float wx = column.weight;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const float top = (1 - wx) * at(row.first, column.first, channel) +
                                  wx * at(row.first, column.second, channel);
                const float bottom = (1 - wx) * at(row.second, column.first, channel) +
                                     wx * at(row.second, column.second, channel);
                output[index++] = (1 - wy) * top + wy * bottom;
            }
        }
    }
    return MediaFloatImage(width, height, std::move(output));
}

MediaFloatImage MediaHDRImageIO::centerCropped(MediaFloatImage image, std::int64_t width,
                                               std::int64_t height) {
    requireAdmittedTarget(width, height);
    const float sourceWidth = static_cast<float>(image.width());
    const float sourceHeight = static_cast<float>(image.height());
    const float scale =
        std::max(static_cast<float>(width) / sourceWidth, static_cast<float>(height) / sourceHeight);
    const float scaledWidth = scale * sourceWidth;
    const float scaledHeight = scale * sourceHeight;
    const std::int64_t coverWidth = std::max(width, static_cast<std::int64_t>(std::ceil(scaledWidth)));
    const std::int64_t coverHeight = std::max(height, static_cast<std::int64_t>(std::ceil(scaledHeight)));
    const MediaFloatImage cover = resized(std::move(image), coverWidth, coverHeight);
    const std::int64_t left = (coverWidth - width) / 2;
    const std::int64_t top = (coverHeight - height) / 2;
    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(width * height * 3));
    for (std::int64_t y = 0; y < height; ++y) {
        const auto first = cover.rgb().begin() + (top + y) * coverWidth * 3 + left * 3;
        output.insert(output.end(), first, first + width * 3);
    }
    return MediaFloatImage(width, height, std::move(output));
}

MediaFloatImage MediaHDRImageIO::reflectPadded(MediaFloatImage image, std::int64_t width,
                                               std::int64_t height) {
    requireAdmittedTarget(width, height);
    std::optional<MediaFloatImage> fitted;
    if (width < image.width() || height < image.height()) {
        const float sourceWidth = static_cast<float>(image.width());
        const float sourceHeight = static_cast<float>(image.height());
        const float scale =
            std::min(static_cast<float>(height) / sourceHeight, static_cast<float>(width) / sourceWidth);
        const float scaledWidth = scale * sourceWidth;
        const float scaledHeight = scale * sourceHeight;
        const auto fitWidth = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(scaledWidth)));
        const auto fitHeight = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(scaledHeight)));
        fitted.emplace(resized(std::move(image), fitWidth, fitHeight));
    } else {
        fitted.emplace(std::move(image));
    }
    const std::int64_t fitWidth = fitted->width();
    const std::int64_t fitHeight = fitted->height();
    const std::span<const float> source = fitted->rgb();
    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(width * height * 3));
    for (std::int64_t i = 0; i < height; ++i) {
        const std::int64_t row = reflectedIndex(i, fitHeight);
        for (std::int64_t j = 0; j < width; ++j) {
            const auto first = source.begin() + (row * fitWidth + reflectedIndex(j, fitWidth)) * 3;
            output.insert(output.end(), first, first + 3);
        }
    }
    return MediaFloatImage(width, height, std::move(output));
}

}  // namespace zandrel
