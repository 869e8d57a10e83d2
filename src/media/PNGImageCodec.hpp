#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "media/MediaTypes.hpp"

namespace zandrel {

// PNG reading and writing over libpng, entirely in memory. Decoding yields straight 8-bit RGBA
// whatever the stored layout (palette, gray, 16-bit, interlaced); no gamma or colour conversion.
class PNGImageCodec {
public:
    PNGImageCodec() = delete;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Nothing when the data is not a readable PNG. Throws MediaIOError imageTooLarge (naming
    // `nameForErrors`) before allocating pixels for a picture beyond ImageDecodeLimit.
    static std::optional<MediaImage> decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors);

    // The stored size from the header, without decoding pixels.
    static std::optional<MediaImageSize> size(std::span<const std::uint8_t> bytes);

    // The complete file of a lossless 8-bit RGBA encoding; nothing when libpng refuses.
    static std::optional<std::string> encode(const MediaImage& image);
};

}  // namespace zandrel
