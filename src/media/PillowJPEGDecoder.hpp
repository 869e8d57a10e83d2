#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "media/MediaTypes.hpp"

namespace zandrel {

// The JPEG decoder shim (ZandrelJPEG) wrapped into MediaImage records.
class PillowJPEGDecoder {
public:
    PillowJPEGDecoder() = delete;

    // The JPEG start-of-image marker; the file name plays no part.
    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Nothing for any failure of the shim. Throws MediaIOError imageTooLarge (naming
    // `nameForErrors`) for a picture beyond ImageDecodeLimit.
    static std::optional<MediaImage> decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors);

    static std::optional<MediaImageSize> size(std::span<const std::uint8_t> bytes);
};

}  // namespace zandrel
