#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "media/MediaTypes.hpp"

namespace zandrel {

// TIFF reading over libtiff, from memory: the first page (directory) only, in stored row order,
// as straight 8-bit RGBA. Messages of the library are swallowed, never printed.
class TIFFImageDecoder {
public:
    TIFFImageDecoder() = delete;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Nothing when the data is not a readable TIFF. Throws MediaIOError imageTooLarge (naming
    // `nameForErrors`) before allocating pixels for a picture beyond ImageDecodeLimit.
    static std::optional<MediaImage> decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors);

    static std::optional<MediaImageSize> size(std::span<const std::uint8_t> bytes);
};

}  // namespace zandrel
