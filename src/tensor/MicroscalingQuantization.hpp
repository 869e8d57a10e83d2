#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstdint>
#include <optional>

#include "tensor/AffineQuantization.hpp"
#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// The floating-point quantization modes, in the array framework's layout bit for bit. Each group of
// consecutive values of a row shares one scale byte; each value is a small floating-point code:
//
//   mode    group  bits  value code  scale byte
//   mxfp4   32     4     E2M1        E8M0 (2^(s-127))
//   mxfp8   32     8     E4M3        E8M0
//   nvfp4   16     4     E2M1        E4M3
//
// Codes are packed like affine codes of the same width: 4-bit code j in bits 4·(j%8) of word j/8,
// 8-bit code j in byte j of the row. Scales are uint8 [..., K/groupSize]. These modes have no biases
// and no other group size or width. Callers go through quantize, dequantize and the quantized
// products in AffineQuantization.hpp, which check shapes and types before they route here.
//
// nvfp4 weights may carry one global scale g for the whole tensor: a group's E4M3 byte then codes
// its scale in units of g / (448·6), so that the byte's narrow range follows the tensor's own, and
// every value is multiplied by g / (448·6) on the way out. Without a global scale that factor is 1.

struct MicroscalingFormat {
    std::int64_t groupSize;
    std::int64_t bits;
};

// The fixed group size and code width of a floating-point mode; QuantizationError (unsupportedMode)
// for affine.
MicroscalingFormat microscalingFormat(QuantizationMode mode);

// Fails with QuantizationError (unsupportedGroupSize, unsupportedBits) unless groupSize and bits are
// the mode's own.
void requireMicroscalingParameters(QuantizationMode mode, std::int64_t groupSize, std::int64_t bits);

// E2M1: bit 3 is the sign, magnitudes 0, 0.5, 1, 1.5, 2, 3, 4, 6 (only the low 4 bits are read).
float decodeE2M1(std::uint8_t code) noexcept;

// The nearest E2M1 value; a tie goes to the smaller magnitude, anything that rounds to zero (negative
// values included) gives code 0, and a value that is not finite gives code 0 too.
std::uint8_t encodeE2M1(float value) noexcept;

// E4M3 without NaN: bit 7 sign, 4 exponent bits of bias 7, 3 mantissa bits, subnormals m/8·2^-6;
// 0x7F reads as 480.
float decodeE4M3(std::uint8_t code) noexcept;

// Rounds to the nearest E4M3 value, ties to even; magnitudes from 448 up, infinities and NaN saturate
// to 448 (0x7E) with the value's sign.
std::uint8_t encodeE4M3(float value) noexcept;

// 2^(code-127): 0 reads as 2^-127 and 255 as +infinity.
float decodeE8M0(std::uint8_t code) noexcept;

// Quantizes a floating weight [..., N, K] (K a multiple of the mode's group size, checked by the
// caller) as the framework does on the CPU. Per group, in the weight's dtype: amax = max|w| and
// scale = amax / (6 for 4-bit codes, 448 for 8-bit codes). The mx modes store the exponent
// e = rint(log2 scale) (0 for a zero group, at most ±127) as e + 127 and code w / 2^e; nvfp4 stores
// E4M3(scale) and codes w / E4M3(stored), where a zero stored scale codes every value as 0. With a
// global scale g (nvfp4 only, checked by the caller), e = (448·6) / g in float32: the stored byte is
// E4M3(scale · e) and the codes are w · e / E4M3(stored). The result has no biases.
QuantizedWeights quantizeMicroscaling(const at::Tensor& weight, QuantizationMode mode,
                                      std::optional<float> globalScale = std::nullopt);

// The values of packed words [..., N, W] with uint8 scales [..., N, W·32/bits/groupSize] (checked by
// the caller) as `dtype`: the scale and the code value are each converted to `dtype` and multiplied
// there, as the framework computes them. A global scale g (nvfp4 only, checked by the caller)
// multiplies that product by the float32 factor g / (448·6), rounding once more to `dtype`.
at::Tensor dequantizeMicroscaling(const at::Tensor& weight, const at::Tensor& scales, QuantizationMode mode,
                                  at::ScalarType dtype, std::optional<float> globalScale = std::nullopt);

}  // namespace zandrel
