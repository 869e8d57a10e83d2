#include "media/MediaHDRImageIO.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTestFile.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaOpenEXRWriter.hpp"
#include "media/PlatformMediaImageIO.hpp"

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

void requirePositiveTarget(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) {
        throw MediaIOError::invalidImageDimensions(width, height);
    }
}

struct DataWindow {
    std::int64_t width;
    std::int64_t height;
};

DataWindow admittedWindow(const Imath::Box2i& window, const std::filesystem::path& path) {
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width < 1 || height < 1) {
        throw MediaIOError::imageMetadataFailed(path);
    }
    if (!ImageDecodeLimit::admits(width, height)) {
        throw MediaIOError::imageTooLarge(path, width, height);
    }
    return {width, height};
}

// Full-precision channels read straight as 32-bit floats; missing ones among R, G, B stay 0.
MediaFloatImage readRGBChannels(Imf::InputFile& file, const std::filesystem::path& path) {
    const Imath::Box2i& window = file.header().dataWindow();
    const DataWindow size = admittedWindow(window, path);
    std::vector<float> rgb(static_cast<std::size_t>(size.width * size.height * 3), 0.0f);
    Imf::FrameBuffer frameBuffer;
    const std::size_t pixelStride = 3 * sizeof(float);
    const std::size_t rowStride = pixelStride * static_cast<std::size_t>(size.width);
    const char* names[] = {"R", "G", "B"};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        frameBuffer.insert(names[channel], Imf::Slice::Make(Imf::FLOAT, rgb.data() + channel, window,
                                                            pixelStride, rowStride, 1, 1, 0.0));
    }
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);
    return MediaFloatImage(size.width, size.height, std::move(rgb));
}

// Luminance and luminance-chroma files have no R, G, B channels; the library's RGBA interface
// converts them.
MediaFloatImage readLuminanceChroma(const std::filesystem::path& path) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i& window = file.dataWindow();
    const DataWindow size = admittedWindow(window, path);
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(size.width * size.height));
    file.setFrameBuffer(pixels.data() - window.min.x - window.min.y * size.width, 1,
                        static_cast<std::size_t>(size.width));
    file.readPixels(window.min.y, window.max.y);
    std::vector<float> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Imf::Rgba& pixel : pixels) {
        rgb.push_back(pixel.r);
        rgb.push_back(pixel.g);
        rgb.push_back(pixel.b);
    }
    return MediaFloatImage(size.width, size.height, std::move(rgb));
}

MediaFloatImage readOpenEXR(const std::filesystem::path& path) {
    Imf::InputFile file(path.c_str());
    const Imf::ChannelList& channels = file.header().channels();
    const bool hasRGB = channels.findChannel("R") != nullptr || channels.findChannel("G") != nullptr ||
                        channels.findChannel("B") != nullptr;
    if (hasRGB) {
        return readRGBChannels(file, path);
    }
    return readLuminanceChroma(path);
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
    try {
        if (Imf::isOpenExrFile(path.c_str())) {
            return readOpenEXR(path);
        }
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
    requirePositiveTarget(width, height);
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
    requirePositiveTarget(width, height);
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
