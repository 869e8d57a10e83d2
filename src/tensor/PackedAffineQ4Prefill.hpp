#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

namespace zandrel {

// The product of a long block of prompt rows with an affine 4-bit group-64 weight that never holds
// the dense weight. Gives nothing when the route does not apply.
struct PackedAffineQ4Prefill {
    enum class Engine { simd, tensor, wideTensor, repairedTensor };

    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                            const at::Tensor& biases, Engine engine, std::int64_t tileM,
                                            std::int64_t tileN);
};

}  // namespace zandrel
