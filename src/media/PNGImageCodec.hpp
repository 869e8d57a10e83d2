#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "media/MediaTypes.hpp"

namespace zandrel {

// PNG reading and writing over libpng. Decoding yields straight 8-bit RGBA whatever the stored
// layout (palette, gray, 16-bit, interlaced); 16-bit samples become the nearest 8-bit value
// (v ÷ 257, rounded); no gamma or colour conversion.
class PNGImageCodec {
public:
    PNGImageCodec() = delete;

    // Receives the encoded file in pieces, in order. It may throw to abandon the encoding.
    using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // Nothing when the data is not a readable PNG, including a header that promises more pixels
    // than the data could hold. Throws MediaIOError imageTooLarge (naming `nameForErrors`) before
    // allocating pixels for a picture beyond ImageDecodeLimit.
    static std::optional<MediaImage> decode(std::span<const std::uint8_t> bytes,
                                            const std::filesystem::path& nameForErrors);

    // The stored size from the header, without decoding pixels.
    static std::optional<MediaImageSize> size(std::span<const std::uint8_t> bytes);

    // A lossless 8-bit RGBA encoding streamed into `sink`. Throws MediaIOError
    // imageEncodeFailed(nameForErrors) when libpng refuses or the sink throws; a sink's exception
    // never crosses libpng's C frames: it is held until libpng has returned and then rethrown
    // nested inside that error (a MediaIOError of the sink's own passes unchanged).
    static void encode(const MediaImage& image, const ByteSink& sink,
                       const std::filesystem::path& nameForErrors);

    // The complete file in memory; the errors of the streaming form.
    static std::string encode(const MediaImage& image, const std::filesystem::path& nameForErrors);
};

}  // namespace zandrel
