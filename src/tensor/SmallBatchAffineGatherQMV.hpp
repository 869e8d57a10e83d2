#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/AcceleratorKernelLaunch.hpp"

namespace zandrel {

// One input row per route times that route's affine 3- or 4-bit group-64 expert, each row computed
// as the single-row product computes it. Gives nothing when the route does not apply. The
// accelerator kernels are not part of this build: the decision is, and a chosen product is computed
// on the CPU by the gathered quantized product.
struct SmallBatchAffineGatherQMV {
    // x bfloat16 [routes, 1, K]; weight [E, N, K·bits/32] with bfloat16 scales and biases
    // [E, N, K/64]; int32 indices, one per route.
    static std::optional<AcceleratorKernelLaunch> plan(const at::Tensor& x, const at::Tensor& weight,
                                                       const at::Tensor& scales, const at::Tensor& biases,
                                                       const at::Tensor& indices, std::int64_t groupSize,
                                                       std::int64_t bits);

    // [routes, 1, N] bfloat16.
    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases,
                                            const at::Tensor& indices, std::int64_t groupSize,
                                            std::int64_t bits);
};

}  // namespace zandrel
