#pragma once

#include <cstdint>
#include <vector>

#include "media/MediaTypes.hpp"

namespace zandrel {

// The bicubic resize of an RGB picture exactly as the Pillow imaging library computes it: the
// same filter, window rounding, 22-bit fixed-point weights and horizontal-then-vertical order,
// so encoders trained on Pillow-prepared images see identical bytes.
class PillowRGBResize {
public:
    PillowRGBResize() = delete;

    // The weights of one output position along one axis.
    struct Coefficients {
        // The first source index that contributes.
        std::int64_t start = 0;
        // One weight per contributing source index, in source order, scaled by 2^22.
        std::vector<std::int64_t> weights;

        bool operator==(const Coefficients&) const = default;
    };

    // Throws MediaIOError invalidImageDimensions for a target side below 1 or a target beyond
    // ImageDecodeLimit. The same size returns
    // the input untouched, alpha included; otherwise the result is opaque and the source alpha is
    // never read.
    static MediaImage resized(const MediaImage& image, std::int64_t width, std::int64_t height);

    // One record per output index; empty for an output size of 0.
    static std::vector<Coefficients> coefficients(std::int64_t input, std::int64_t output);
};

}  // namespace zandrel
