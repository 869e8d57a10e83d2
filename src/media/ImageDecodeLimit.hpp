#pragma once

#include <cstdint>

namespace zandrel {

// The largest picture any decoder accepts. Headers are checked before pixel memory is allocated,
// so a small hostile file cannot make the process reserve gigabytes.
struct ImageDecodeLimit {
    ImageDecodeLimit() = delete;

    static constexpr std::int64_t maximumSide = 16384;
    static constexpr std::int64_t maximumPixels = 256'000'000;

    static constexpr bool admits(std::int64_t width, std::int64_t height) noexcept {
        return width <= maximumSide && height <= maximumSide && width * height <= maximumPixels;
    }
};

}  // namespace zandrel
