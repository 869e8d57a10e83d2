#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// x [..., K] · dequantize(weight)ᵀ for packed weights [..., N, K·bits/32]: the product every
// quantized layer runs. It is the one place where faster CPU kernels take over from the reference
// path; whatever runs here must agree with quantizedMatmulReference within float32 tolerance.
at::Tensor quantizedMatmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                           const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                           QuantizationMode mode = QuantizationMode::affine);

}  // namespace zandrel
