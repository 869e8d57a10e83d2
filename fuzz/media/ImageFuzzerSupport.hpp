#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "media/ImageDecodeLimit.hpp"
#include "media/MediaIOError.hpp"
#include "media/MediaTypes.hpp"

// What every picture reader promises, whatever bytes it is given.
namespace zandrel::fuzzing {

inline void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

inline std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs one decode: it yields nothing, a picture within the limit whose size agrees with the
// header probe, or the module's imageTooLarge. Any other exception escapes and is reported.
template <typename Decode>
std::optional<MediaImage> checkedDecode(Decode decode, const std::optional<MediaImageSize>& probed) {
    try {
        std::optional<MediaImage> image = decode();
        if (image) {
            require(ImageDecodeLimit::admits(image->width(), image->height()));
            require(probed && probed->width == image->width() && probed->height == image->height());
        }
        return image;
    } catch (const MediaIOError& error) {
        require(error.errorCase() == MediaIOError::Case::imageTooLarge);
        return std::nullopt;
    }
}

}  // namespace zandrel::fuzzing
