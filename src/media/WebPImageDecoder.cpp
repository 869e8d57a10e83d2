#include "media/WebPImageDecoder.hpp"

#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"

namespace zandrel {

bool WebPImageDecoder::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::optional<MediaImage> WebPImageDecoder::decode(std::span<const std::uint8_t> bytes,
                                                   const std::filesystem::path& nameForErrors) {
    const auto size = WebPImageDecoder::size(bytes);
    if (!size) {
        return std::nullopt;
    }
    if (!ImageDecodeLimit::admits(size->width, size->height)) {
        throw MediaIOError::imageTooLarge(nameForErrors, size->width, size->height);
    }
    const auto stride = static_cast<int>(size->width * 4);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size->width * size->height * 4));
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(), stride) == nullptr) {
        return std::nullopt;
    }
    return MediaImage(size->width, size->height, std::move(rgba));
}

std::optional<MediaImageSize> WebPImageDecoder::size(std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return MediaImageSize{width, height};
}

}  // namespace zandrel
