#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "media/MediaTypes.hpp"

namespace zandrel {

// High-dynamic-range pictures in linear light: recognising EXR files and frame folders, reading
// and writing EXR, and the float resampling used to prepare HDR conditioning frames. Resampling
// never clips, so values above 1 and below 0 survive.
class MediaHDRImageIO {
public:
    MediaHDRImageIO() = delete;

    // By the file-name extension alone, in any letter case.
    static bool isEXR(const std::filesystem::path& path);

    // An existing folder holding at least one EXR frame; false on any listing error.
    static bool isEXRDirectory(const std::filesystem::path& path);

    // The folder's non-hidden entries with the EXR extension (not recursing), sorted by name
    // character by character, so "f_10.exr" precedes "f_2.exr". Listing errors pass through as
    // std::filesystem::filesystem_error.
    static std::vector<std::filesystem::path> exrFrameURLs(const std::filesystem::path& folder);

    // The stored linear RGB of the whole data window, without colour conversion. A file that is
    // not EXR but an 8-bit picture the platform decoder reads comes through as byte ÷ 255.
    // Throws MediaIOError imageMetadataFailed(path), also for anything but a regular file and for
    // a file beyond ImageDecodeLimit's cap of its format, or imageTooLarge beyond its pixel limit.
    static MediaFloatImage decodeEXR(const std::filesystem::path& path);

    // See MediaOpenEXRWriter.
    static void writeEXR(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata,
                         const std::filesystem::path& path);

    // A target side below 1 or a target beyond ImageDecodeLimit throws MediaIOError
    // invalidImageDimensions in each of the three below.

    // Bilinear in single precision, without antialiasing. The same size returns the input.
    static MediaFloatImage resized(MediaFloatImage image, std::int64_t width, std::int64_t height);
    // Bilinear cover of the target, then its centred window.
    static MediaFloatImage centerCropped(MediaFloatImage image, std::int64_t width, std::int64_t height);
    // Fits inside the target without ever enlarging, places the picture top-left and mirrors it
    // beyond its last row and column (without repeating the edge).
    static MediaFloatImage reflectPadded(MediaFloatImage image, std::int64_t width, std::int64_t height);
};

}  // namespace zandrel
