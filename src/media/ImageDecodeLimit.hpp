#pragma once

#include <cstdint>

namespace zandrel {

// The largest picture any decoder accepts. Headers are checked before pixel memory is allocated,
// so a small hostile file cannot make the process reserve gigabytes.
struct ImageDecodeLimit {
    ImageDecodeLimit() = delete;

    static constexpr std::int64_t maximumSide = 16384;
    static constexpr std::int64_t maximumPixels = 256'000'000;

    // The largest file each reader takes in, checked before it is read. A compressed picture at
    // the pixel limit fits well inside the first; TIFF and EXR may store their pixels raw (8-bit
    // RGBA, and half-float RGBA with its line tables).
    static constexpr std::uint64_t maximumCompressedFileBytes = std::uint64_t{256} << 20;
    static constexpr std::uint64_t maximumTIFFFileBytes = std::uint64_t{1} << 30;
    static constexpr std::uint64_t maximumEXRFileBytes = std::uint64_t{2} << 30;

    static constexpr bool admits(std::int64_t width, std::int64_t height) noexcept {
        return width >= 0 && height >= 0 && width <= maximumSide && height <= maximumSide &&
               width * height <= maximumPixels;
    }

    // A size a caller asks an operation to produce: at least one pixel a side, and no larger than
    // a decoder would accept, so that its buffer size can neither overflow nor exhaust memory.
    static constexpr bool admitsTarget(std::int64_t width, std::int64_t height) noexcept {
        return width >= 1 && height >= 1 && admits(width, height);
    }
};

}  // namespace zandrel
