#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

namespace zandrel {

// The 8-bit affine (group 64) product of up to 8 rows over weights in their loaded layout, used by
// prefill linear layers and output heads, and the 8-bit hardware gate. Without the accelerator the
// chosen product is computed on the CPU with the same result.
struct M5AffineQ8Head {
    // Like the 4-bit gate, but the operating system must be 26.2 or later.
    static bool hardwareSupported();

    // The default device is a GPU and the 8-bit gate holds.
    static bool isSupported();

    // x · Wᵀ in bfloat16, partials over `splits` (1, 2, 4 or 8) summed in float; nothing when the
    // device, element types, shapes or row count (1 to 8) do not qualify.
    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases,
                                            std::int64_t splits);
};

}  // namespace zandrel
