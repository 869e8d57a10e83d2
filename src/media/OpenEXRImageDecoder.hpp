#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "media/MediaTypes.hpp"

namespace zandrel {

// OpenEXR reading over the OpenEXR library, from memory: the stored linear RGB of the whole data
// window, without colour conversion. Luminance and luminance-chroma files come through the
// library's RGBA conversion.
class OpenEXRImageDecoder {
public:
    OpenEXRImageDecoder() = delete;

    static constexpr std::size_t signatureBytes = 4;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Whether everything the headers declare (each attribute's value, a multi-part file's chunk
    // offsets) lies within `bytes`. The library allocates those sizes before reading them, so
    // decode refuses a file for which this does not hold before the library sees it.
    static bool headersFit(std::span<const std::uint8_t> bytes) noexcept;

    // Throws MediaIOError imageMetadataFailed(nameForErrors) for anything but a readable EXR, and
    // imageTooLarge beyond ImageDecodeLimit, before the pixels are allocated.
    static MediaFloatImage decode(std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path& nameForErrors);
};

}  // namespace zandrel
