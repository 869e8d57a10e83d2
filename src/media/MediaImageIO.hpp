#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "media/MediaTypes.hpp"

namespace zandrel {

// The one entry point through which model code reads, writes, resizes and crops 8-bit pictures
// and turns them into the planar float arrays networks consume. Each caller picks the operation
// whose arithmetic matches its model's preprocessing, so every operation is exact to the bit.
// Planar arrays hold the red plane, then green, then blue, each row by row; alpha never enters.
// Failures are MediaIOError unless stated; a target size below 1 or beyond ImageDecodeLimit is
// invalidImageDimensions.
class MediaImageIO {
public:
    MediaImageIO() = delete;

    // See PlatformMediaImageIO: the file's first picture as straight RGBA.
    static MediaImage decode(const std::filesystem::path& path);
    static MediaImage decode(std::span<const std::uint8_t> data);
    static MediaImageSize size(const std::filesystem::path& path);
    static void writePNG(const MediaImage& image, const std::filesystem::path& path);
    static std::string pngData(const MediaImage& image);

    // Nearest neighbour; alpha is copied. The same size returns the input without copying.
    static MediaImage resized(MediaImage image, std::int64_t width, std::int64_t height);
    // Nearest-neighbour cover of the target, then its centred window.
    static MediaImage centerCropped(MediaImage image, std::int64_t width, std::int64_t height);
    // Opaque result: each colour blended over white by its alpha.
    static MediaImage compositeOnWhite(MediaImage image);

    // byte ÷ 255 in [0, 1], or (v + v) − 1 in [−1, 1].
    static std::vector<float> rgbCHWFloat(const MediaImage& image, bool normalizedToMinusOneToOne);
    // rescaleFactor × byte, or (v − 0.5) × 2. Not interchangeable with rgbCHWFloat: the last bit
    // differs for many bytes even with the factor 1 ÷ 255.
    static std::vector<float> rescaledRGBCHWFloat(const MediaImage& image, float rescaleFactor,
                                                  bool normalizedToMinusOneToOne);
    // Cover, centre crop and bilinear sampling in one pass, without antialiasing.
    static std::vector<float> bilinearCenterCroppedRGBCHWFloat(const MediaImage& image, std::int64_t width,
                                                               std::int64_t height,
                                                               bool normalizedToMinusOneToOne);

    // Opaque pictures from three byte planes or from packed RGB triples. Throws invalidBufferSize
    // unless there are exactly width × height × 3 bytes, then the MediaImage checks.
    static MediaImage imageFromRGBCHW(std::span<const std::uint8_t> bytes, std::int64_t width,
                                      std::int64_t height);
    static MediaImage imageFromRGBHWC(std::span<const std::uint8_t> bytes, std::int64_t width,
                                      std::int64_t height);

    // The compression artefacts of one H.264 frame at constant rate factor `crf`, for giving a
    // still conditioning image the look of a video frame. Throws videoOperationFailed("H.264 CRF
    // must be in 0...51.") outside that range; factor 0, or a side below 2 pixels, returns the
    // input. The result has even sides (see FFmpegMediaIO).
    static MediaImage h264RoundTrip(MediaImage image, std::int64_t crf);

    // See PillowRGBResize.
    static MediaImage bicubicResizedRGB(const MediaImage& image, std::int64_t width, std::int64_t height);

    // JPEG files (by their first two bytes, whatever the name) decoded as Pillow decodes them;
    // any other file goes to the platform decoder. A file that cannot be read (see
    // PlatformMediaImageIO::readFile) or a broken JPEG throws imageDecodeFailed(path); a broken
    // JPEG is never retried with another decoder.
    static MediaImage decodeWithPillowJPEG(const std::filesystem::path& path);
};

}  // namespace zandrel
