#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "media/MediaTypes.hpp"

namespace zandrel {

// Writes float pictures as OpenEXR files that colour tools read: uncompressed, single part, scan
// lines, half-float B, G and R channels, with the chromaticities and colour-space name of a
// MediaEXRColorMetadata. The bytes are assembled here rather than through an EXR library, so the
// file layout is fixed and identical on every machine.
class MediaOpenEXRWriter {
public:
    MediaOpenEXRWriter() = delete;

    // Creates missing parent folders and replaces `path` atomically: a failure never leaves a
    // partial file. The file system's errors (std::filesystem::filesystem_error, AtomicFileError)
    // pass through unchanged. Throws MediaIOError invalidImageDimensions for a picture whose line
    // size or height does not fit the format's 32-bit fields.
    static void write(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata,
                      const std::filesystem::path& path);

    // The complete file.
    static std::string encode(const MediaFloatImage& image, const MediaEXRColorMetadata& metadata);

    // The "chlist" attribute value: one half-float record per name, then a terminating zero byte.
    static std::string channelList(const std::vector<std::string>& names);

    // The 16-byte "box2i" value of the picture's data window.
    static std::string box(const MediaFloatImage& image);

    static void appendCString(std::string_view text, std::string& buffer);

    // IEEE 754 half precision, rounded to nearest with ties to even; magnitudes beyond the half
    // range become infinities and NaN stays NaN.
    static std::uint16_t halfBits(float value) noexcept;
};

}  // namespace zandrel
