#include "tensor/kernels/AffineDequantize.hpp"

namespace zandrel {

namespace {

// A width known at compile time turns the per-code division and shift into constants, so the loops
// vectorise; a dequantized prefill tile costs less than the product that follows it.
template <int Bits>
void decodePackedRow(const std::uint32_t* words, std::int64_t inputs, float* codes) {
    constexpr int kPerWord = 32 / Bits;
    constexpr std::uint32_t kMask = (std::uint32_t{1} << Bits) - 1;
    for (std::int64_t w = 0; w < inputs / kPerWord; ++w) {
        const std::uint32_t word = words[w];
        for (int j = 0; j < kPerWord; ++j) {
            codes[w * kPerWord + j] = static_cast<float>((word >> (j * Bits)) & kMask);
        }
    }
}

void decodeRow(const AffinePackedWeight& weight, std::int64_t output, float* codes) {
    switch (weight.bits) {
        case 2:
            decodePackedRow<2>(weight.rowWords(output), weight.inputs, codes);
            break;
        case 4:
            decodePackedRow<4>(weight.rowWords(output), weight.inputs, codes);
            break;
        case 8:
            decodePackedRow<8>(weight.rowWords(output), weight.inputs, codes);
            break;
        default:
            decodeAffineCodes(weight.rowWords(output), 0, weight.inputs, weight.bits, codes);
            break;
    }
}

}  // namespace

void dequantizeAffineRows(const AffinePackedWeight& weight, std::int64_t firstRow, std::int64_t rowCount,
                          float* values) {
    for (std::int64_t r = 0; r < rowCount; ++r) {
        const std::int64_t n = firstRow + r;
        float* row = values + r * weight.inputs;
        decodeRow(weight, n, row);
        for (std::int64_t g = 0; g < weight.groups(); ++g) {
            const float scale = weight.scale(n, g);
            const float bias = weight.bias(n, g);
            float* group = row + g * weight.groupSize;
            for (std::int64_t k = 0; k < weight.groupSize; ++k) {
                group[k] = group[k] * scale + bias;
            }
        }
    }
}

}  // namespace zandrel
