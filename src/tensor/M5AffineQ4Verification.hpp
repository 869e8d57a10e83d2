#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel {

// The 4-bit affine (group 64) product of up to 8 rows that reads the weights as loaded, used while
// speculative tokens are verified, and the hardware gate and padded row layout that the other 4-bit
// accelerator products share. The accelerator kernels are not part of this build: where a route is
// chosen (an injected device), the product is computed on the CPU with the same result.
struct M5AffineQ4Verification {
    // The operating system is 26.0 or later and the system GPU belongs to the Apple 10 family.
    static bool hardwareSupported();

    struct InputLayout {
        // x as [rows, k], padded with zero bfloat16 rows to paddedRows.
        at::Tensor input;
        std::int64_t rows = 0;
        // 8 for up to 8 rows, else 16.
        std::int64_t paddedRows = 0;
        std::int64_t outputSize = 0;
        // x's shape with the last dimension replaced by outputSize.
        std::vector<std::int64_t> outputShape;
    };

    // The padded input of a product with `splits` K-partitions and at most `maximumRows` rows, or
    // nothing when the device, element types, shapes, row count or partition do not qualify.
    static std::optional<InputLayout> inputLayout(const at::Tensor& x, const at::Tensor& weight,
                                                  const at::Tensor& scales, const at::Tensor& biases,
                                                  std::int64_t splits, std::int64_t maximumRows);

    // x · Wᵀ in bfloat16 for up to 8 rows, partials over `splits` reduced in float; nothing when the
    // layout does not qualify.
    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases,
                                            std::int64_t splits);

    // The fused gate/up kernel on a padded input of 8 rows: [8, n] bfloat16 of
    // silu(gate) × up in bfloat16 arithmetic. The caller checks shapes and builds the layout.
    static at::Tensor swigluKernel(const at::Tensor& gateWeight, const at::Tensor& gateScales,
                                   const at::Tensor& gateBiases, const at::Tensor& upWeight,
                                   const at::Tensor& upScales, const at::Tensor& upBiases,
                                   const at::Tensor& paddedInput);

    // The rows of a kernel output [paddedRows, n] that belong to the layout's input, in its shape.
    static at::Tensor unpad(const at::Tensor& output, const InputLayout& layout);
};

}  // namespace zandrel
