#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// Group-wise affine quantization in the array framework's layout, bit for bit: a row of K values
// becomes K·bits/32 packed words (unsigned 32-bit words in int32 storage, see DType) and K/groupSize
// scales and biases; value j of a row is scales[g]·code_j + biases[g] with g = j / groupSize. The
// codes of a row form one little-endian bit stream, code j in stream bits [j·bits, j·bits + bits),
// so 3-, 5- and 6-bit codes straddle word boundaries. Bit widths 2, 3, 4, 5, 6, 8 and group sizes
// 32, 64, 128 are accepted; anything else fails with QuantizationError.

struct QuantizedWeights {
    at::Tensor weight;  // int32 words [..., N, K·bits/32]
    at::Tensor scales;  // [..., N, K/groupSize], the dtype of the quantized weight (uint8 bytes for
                        // the floating-point modes)
    at::Tensor biases;  // like scales; undefined for the floating-point modes
};

// Fails with QuantizationError (unsupportedBits, unsupportedGroupSize) for values outside the lists
// above.
void requireAffineParameters(std::int64_t groupSize, std::int64_t bits);

// Fails with QuantizationError (unsupportedMode) for a value that names no mode this build computes.
void requireComputableMode(QuantizationMode mode);

// The value of an optional global scale (nvfp4's one float for a whole tensor, see
// MicroscalingQuantization.hpp), nothing when it is absent. Fails with QuantizationError:
// unsupportedMode when one is given for any other mode, unsupportedDType when it is not floating,
// shapeMismatch when it is not a single value.
std::optional<float> globalScaleValue(QuantizationMode mode, const std::optional<at::Tensor>& globalScale);

// Codes (integers in [0, 2^bits), last axis a multiple of 32) packed along the last axis.
at::Tensor packCodes(const at::Tensor& codes, std::int64_t bits);

// The reverse of packCodes: int32 codes, the last axis 32/bits times the word count.
at::Tensor unpackCodes(const at::Tensor& words, std::int64_t bits);

// Quantizes a floating weight (at least 2-D, last axis a multiple of groupSize) with the
// framework's CPU rule. Affine: per group, in float32, the edge value (the minimum when its magnitude
// is the larger, else the maximum) is made exactly representable and ties round to even; scales and
// biases keep the weight's dtype. The floating-point modes take their own fixed group size and bits
// (see MicroscalingQuantization.hpp) and give uint8 scales and no biases; nvfp4 may take a global
// scale (see globalScaleValue), which the same value must be given to dequantize the result.
QuantizedWeights quantize(const at::Tensor& weight, std::int64_t groupSize = 64, std::int64_t bits = 4,
                          QuantizationMode mode = QuantizationMode::affine,
                          const std::optional<at::Tensor>& globalScale = std::nullopt);

// The values of packed words. Affine mode needs `biases`; the result is `dtype`, or the promoted
// type of scales and biases, and is computed in that type as scale·code rounded, then + bias
// rounded, so that half-width results equal the framework's. The floating-point modes take uint8
// scales and no biases, and give bfloat16 unless `dtype` says otherwise; nvfp4 values are scaled by
// an optional global scale (see globalScaleValue).
at::Tensor dequantize(const at::Tensor& weight, const at::Tensor& scales,
                      const std::optional<at::Tensor>& biases, std::int64_t groupSize = 64,
                      std::int64_t bits = 4, QuantizationMode mode = QuantizationMode::affine,
                      std::optional<at::ScalarType> dtype = std::nullopt,
                      const std::optional<at::Tensor>& globalScale = std::nullopt);

// x · dequantize(weight)ᵀ through a float32 product: the plain path that faster kernels are
// compared against. The result has the promoted type of x and the scales in affine mode, and the
// type of x in the floating-point modes.
at::Tensor quantizedMatmulReference(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                    const std::optional<at::Tensor>& biases, std::int64_t groupSize,
                                    std::int64_t bits, QuantizationMode mode = QuantizationMode::affine,
                                    const std::optional<at::Tensor>& globalScale = std::nullopt);

}  // namespace zandrel
