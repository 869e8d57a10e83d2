#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "media/MediaFileBytes.hpp"
#include "media/MediaTypes.hpp"

namespace zandrel {

// The system's image libraries behind one set of operations: PNG (libpng), JPEG (libjpeg-turbo),
// TIFF (libtiff) and still WebP (libwebp), recognised by their leading bytes, never by the file
// name. Decoding yields straight 8-bit RGBA of the first picture, in stored orientation; PNG is
// the one written format.
class PlatformMediaImageIO {
public:
    PlatformMediaImageIO() = delete;

    // The whole file, read through the platform's opener with the cap ImageDecodeLimit sets for
    // the format its leading bytes name; a file of no known format is refused unread. Throws
    // OutsideFileError.
    static MediaFileBytes readFile(const std::filesystem::path& path);

    // Throws MediaIOError imageDecodeFailed(path) for an unreadable, unknown or broken file
    // (anything but a regular file, or one beyond its format's cap, included), and imageTooLarge
    // beyond ImageDecodeLimit.
    static MediaImage decode(const std::filesystem::path& path);

    // Throws MediaIOError unsupportedPlatform("Failed to decode in-memory image data."), or
    // imageTooLarge naming "<memory>".
    static MediaImage decode(std::span<const std::uint8_t> data);

    // The stored size, read from the header without decoding pixels or applying orientation.
    // Throws MediaIOError imageMetadataFailed(path), for the files decode refuses too.
    static MediaImageSize size(const std::filesystem::path& path);

    // Creates missing parent folders (their std::filesystem::filesystem_error passes through
    // unchanged), then replaces `path` atomically, so a failed write leaves an existing file
    // intact. Throws MediaIOError imageEncodeFailed(path) when encoding or writing fails.
    static void writePNG(const MediaImage& image, const std::filesystem::path& path);

    // The bytes writePNG would write. Throws MediaIOError imageEncodeFailed naming "<memory>".
    static std::string pngData(const MediaImage& image);
};

}  // namespace zandrel
