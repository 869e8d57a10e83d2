#include "media/PlatformMediaImageIO.hpp"

#include <optional>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaFileBytes.hpp"
#include "media/MediaIOError.hpp"
#include "media/PNGImageCodec.hpp"
#include "media/PillowJPEGDecoder.hpp"
#include "media/TIFFImageDecoder.hpp"
#include "media/WebPImageDecoder.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/OutsideFile.hpp"

namespace zandrel {

namespace {

const std::filesystem::path memoryName = "<memory>";

std::optional<MediaImage> decodeAnyFormat(std::span<const std::uint8_t> bytes,
                                          const std::filesystem::path& name) {
    if (PNGImageCodec::hasSignature(bytes)) {
        return PNGImageCodec::decode(bytes, name);
    }
    if (PillowJPEGDecoder::hasSignature(bytes)) {
        return PillowJPEGDecoder::decode(bytes, name);
    }
    if (TIFFImageDecoder::hasSignature(bytes)) {
        return TIFFImageDecoder::decode(bytes, name);
    }
    if (WebPImageDecoder::hasSignature(bytes)) {
        return WebPImageDecoder::decode(bytes, name);
    }
    return std::nullopt;
}

std::optional<MediaImageSize> sizeOfAnyFormat(std::span<const std::uint8_t> bytes) {
    if (PNGImageCodec::hasSignature(bytes)) {
        return PNGImageCodec::size(bytes);
    }
    if (PillowJPEGDecoder::hasSignature(bytes)) {
        return PillowJPEGDecoder::size(bytes);
    }
    if (TIFFImageDecoder::hasSignature(bytes)) {
        return TIFFImageDecoder::size(bytes);
    }
    if (WebPImageDecoder::hasSignature(bytes)) {
        return WebPImageDecoder::size(bytes);
    }
    return std::nullopt;
}

// Each format's own cap; a file of no known format is refused before it is read.
std::uint64_t maximumBytesOfFormat(std::span<const std::uint8_t> leadingBytes) {
    if (PNGImageCodec::hasSignature(leadingBytes) || PillowJPEGDecoder::hasSignature(leadingBytes) ||
        WebPImageDecoder::hasSignature(leadingBytes)) {
        return ImageDecodeLimit::maximumCompressedFileBytes;
    }
    if (TIFFImageDecoder::hasSignature(leadingBytes)) {
        return ImageDecodeLimit::maximumTIFFFileBytes;
    }
    return 0;
}

// The longest signature any of the formats is recognised by.
constexpr std::size_t signatureBytes = 12;

std::optional<MediaFileBytes> readImageFile(const std::filesystem::path& path) {
    try {
        return PlatformMediaImageIO::readFile(path);
    } catch (const OutsideFileError&) {
        return std::nullopt;
    }
}

}  // namespace

MediaFileBytes PlatformMediaImageIO::readFile(const std::filesystem::path& path) {
    return MediaFileBytes(path, signatureBytes, maximumBytesOfFormat);
}

MediaImage PlatformMediaImageIO::decode(const std::filesystem::path& path) {
    const std::optional<MediaFileBytes> file = readImageFile(path);
    if (!file) {
        throw MediaIOError::imageDecodeFailed(path);
    }
    auto image = decodeAnyFormat(file->bytes(), path);
    if (!image) {
        throw MediaIOError::imageDecodeFailed(path);
    }
    return std::move(*image);
}

MediaImage PlatformMediaImageIO::decode(std::span<const std::uint8_t> data) {
    auto image = decodeAnyFormat(data, memoryName);
    if (!image) {
        throw MediaIOError::unsupportedPlatform("Failed to decode in-memory image data.");
    }
    return std::move(*image);
}

MediaImageSize PlatformMediaImageIO::size(const std::filesystem::path& path) {
    const std::optional<MediaFileBytes> file = readImageFile(path);
    if (!file) {
        throw MediaIOError::imageMetadataFailed(path);
    }
    const auto size = sizeOfAnyFormat(file->bytes());
    if (!size) {
        throw MediaIOError::imageMetadataFailed(path);
    }
    return *size;
}

void PlatformMediaImageIO::writePNG(const MediaImage& image, const std::filesystem::path& path) {
    const std::string bytes = PNGImageCodec::encode(image, path);
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    try {
        writeFileAtomically(path, bytes);
    } catch (const AtomicFileError&) {
        throw MediaIOError::imageEncodeFailed(path);
    }
}

std::string PlatformMediaImageIO::pngData(const MediaImage& image) {
    return PNGImageCodec::encode(image, memoryName);
}

}  // namespace zandrel
