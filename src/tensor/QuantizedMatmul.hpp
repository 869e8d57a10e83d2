#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// Inputs with at most this many rows (all dimensions of x but the last) go through the
// matrix-vector kernel, which reads each weight once for all rows and computes every row exactly
// as it would alone; more rows are dequantized tile by tile and multiplied through the BLAS.
inline constexpr std::int64_t kQuantizedMatvecMaximumRows = 16;

// x [..., K] · dequantize(weight)ᵀ for packed weights [..., N, K·bits/32]: the product every
// quantized layer runs. It is the one place where faster CPU kernels take over from the reference
// path; whatever runs here must agree with quantizedMatmulReference within float32 tolerance.
// Affine weights of two dimensions with biases take the kernels (x, scales and biases in float32,
// float16 or bfloat16, computed in float32); everything else, and every argument the kernels cannot
// take, goes to quantizedMatmulReference, which computes or refuses it (a global scale, which only
// nvfp4 weights have, included). The result has the promoted type of x, the scales and the biases.
at::Tensor quantizedMatmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                           const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                           QuantizationMode mode = QuantizationMode::affine,
                           const std::optional<at::Tensor>& globalScale = std::nullopt);

}  // namespace zandrel
