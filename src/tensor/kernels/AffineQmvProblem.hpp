#pragma once

#include <cstdint>
#include <cstring>

namespace zandrel {

// The element type of the scales and biases as the checkpoint stores them; kernels widen one value
// per group instead of converting whole arrays, so half-width scales cost half the memory traffic.
enum class AffineScaleType { float32, float16, bfloat16 };

// The widenings are written out here rather than taken from c10 so that the wide-instruction
// kernels can use them without pulling library inline code into functions built for AVX2.
inline float floatFromBits(std::uint32_t bits) noexcept {
    float value = 0.0F;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline float widenBFloat16(std::uint16_t bits) noexcept {
    return floatFromBits(static_cast<std::uint32_t>(bits) << 16);
}

inline float widenFloat16(std::uint16_t bits) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000U) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1FU;
    const std::uint32_t mantissa = bits & 0x3FFU;
    if (exponent == 0x1F) {
        return floatFromBits(sign | 0x7F800000U | (mantissa << 13));
    }
    if (exponent == 0) {
        // Subnormal halves are mantissa · 2⁻²⁴, exact in float32.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24F;
        return sign != 0 ? -magnitude : magnitude;
    }
    return floatFromBits(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

inline float affineScaleAt(const void* values, AffineScaleType type, std::int64_t index) noexcept {
    switch (type) {
        case AffineScaleType::float16:
            return widenFloat16(static_cast<const std::uint16_t*>(values)[index]);
        case AffineScaleType::bfloat16:
            return widenBFloat16(static_cast<const std::uint16_t*>(values)[index]);
        case AffineScaleType::float32:
            break;
    }
    return static_cast<const float*>(values)[index];
}

// Code `index` of a packed row: the row's words read as one little-endian bit stream, code j in
// stream bits [j·bits, j·bits + bits). Works for every width up to 8, including the ones whose codes
// straddle two words.
inline std::uint32_t affineCodeAt(const std::uint32_t* rowWords, std::int64_t index,
                                  std::int64_t bits) noexcept {
    const std::int64_t start = index * bits;
    const std::int64_t word = start / 32;
    const std::int64_t shift = start % 32;
    const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    std::uint64_t window = rowWords[word] >> shift;
    if (shift + bits > 32) {
        window |= static_cast<std::uint64_t>(rowWords[word + 1]) << (32 - shift);
    }
    return static_cast<std::uint32_t>(window) & mask;
}

// Code j of a row's words, for codes [begin, begin + count), widened to float.
inline void decodeAffineCodes(const std::uint32_t* rowWords, std::int64_t begin, std::int64_t count,
                              std::int64_t bits, float* codes) noexcept {
    if (bits == 2 || bits == 4 || bits == 8) {
        // Codes never straddle words here, so the plain shift-and-mask loop vectorises.
        const std::int64_t perWord = 32 / bits;
        const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
        for (std::int64_t j = 0; j < count; ++j) {
            const std::int64_t index = begin + j;
            const auto shift = static_cast<std::uint32_t>((index % perWord) * bits);
            codes[j] = static_cast<float>((rowWords[index / perWord] >> shift) & mask);
        }
        return;
    }
    for (std::int64_t j = 0; j < count; ++j) {
        codes[j] = static_cast<float>(affineCodeAt(rowWords, begin + j, bits));
    }
}

// A packed affine weight seen through raw pointers: [outputs, inputs] values in groups of
// groupSize along the inputs.
struct AffinePackedWeight {
    const std::uint32_t* words = nullptr;  // [outputs, inputs · bits / 32]
    const void* scales = nullptr;          // [outputs, inputs / groupSize] of scaleType
    const void* biases = nullptr;          // like scales
    AffineScaleType scaleType = AffineScaleType::float32;
    std::int64_t outputs = 0;
    std::int64_t inputs = 0;
    std::int64_t groupSize = 64;
    std::int64_t bits = 4;

    std::int64_t groups() const noexcept { return inputs / groupSize; }
    std::int64_t wordsPerRow() const noexcept { return inputs * bits / 32; }
    const std::uint32_t* rowWords(std::int64_t output) const noexcept {
        return words + output * wordsPerRow();
    }
    float scale(std::int64_t output, std::int64_t group) const noexcept {
        return affineScaleAt(scales, scaleType, output * groups() + group);
    }
    float bias(std::int64_t output, std::int64_t group) const noexcept {
        return affineScaleAt(biases, scaleType, output * groups() + group);
    }
    // Bytes of words, scales and biases behind one output row: what a product streams from memory.
    std::int64_t bytesPerOutput() const noexcept {
        const std::int64_t scaleBytes = scaleType == AffineScaleType::float32 ? 4 : 2;
        return wordsPerRow() * 4 + 2 * groups() * scaleBytes;
    }
};

// One matrix-vector product with an affine packed weight for a few input rows:
// out[m, n] = Σ_g (scale[n, g] · Σ_{k in g} x[m, k] · code[n, k] + bias[n, g] · Σ_{k in g} x[m, k]),
// the groups added in order. Every kernel accumulates each output in float32 in that grouping and
// in an order that does not depend on the number of rows, so a row computed in a batch equals the
// same row computed alone.
struct AffineQmvProblem {
    AffinePackedWeight weight;
    const float* x = nullptr;             // [rows, inputs], row-major
    const float* groupSumsOfX = nullptr;  // [rows, inputs / groupSize]
    float* out = nullptr;                 // [rows, outputs], row-major
    std::int64_t rows = 0;
};

}  // namespace zandrel
