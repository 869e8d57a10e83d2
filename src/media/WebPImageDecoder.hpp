#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "media/MediaTypes.hpp"

namespace zandrel {

// Still WebP pictures (lossy and lossless) over libwebp, as straight 8-bit RGBA. Animated files
// are not decoded.
class WebPImageDecoder {
public:
    WebPImageDecoder() = delete;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Nothing when the data is not a readable still WebP. Throws MediaIOError imageTooLarge
    // (naming `nameForErrors`) before allocating pixels for a picture beyond ImageDecodeLimit.
    static std::optional<MediaImage> decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors);

    static std::optional<MediaImageSize> size(std::span<const std::uint8_t> bytes);
};

}  // namespace zandrel
