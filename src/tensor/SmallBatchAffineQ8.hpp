#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/AcceleratorKernelLaunch.hpp"
#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// Products of 2 to 8 rows with an affine 8-bit group-64 weight in which every weight read serves
// all rows. Gives nothing when the route does not apply. The accelerator kernel is not part of this
// build: the decision is, and a chosen product is computed on the CPU by the quantized product.
struct SmallBatchAffineQ8 {
    // rowsPerSIMD: output rows one group of lanes computes (1, 2 or 4).
    static std::optional<AcceleratorKernelLaunch> plan(const at::Tensor& x, const at::Tensor& weight,
                                                       const at::Tensor& scales, const at::Tensor& biases,
                                                       std::int64_t groupSize, std::int64_t bits,
                                                       QuantizationMode mode, std::int64_t rowsPerSIMD);

    // x's shape with the last dimension N, bfloat16.
    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases,
                                            std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                            std::int64_t rowsPerSIMD);
};

}  // namespace zandrel
