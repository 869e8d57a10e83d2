#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel {

// The few-row (1 to 8) 8-bit affine (group 64) products over weights re-laid out once per layer. The
// accelerator kernels are not part of this build: the layouts and decisions are, and a chosen
// product is computed on the CPU with the same result.
struct M5TiledAffineQ8 {
    struct Weights {
        at::Tensor originalWeight;
        at::Tensor originalScales;
        at::Tensor originalBiases;
        // [n/32, k/32, 32, 8]: entry [b, s, l] the eight loaded words of row 32b + l covering inputs
        // 32s..32s+31.
        at::Tensor codes;
        // [n/32, k/64, 32]: entry [b, g, l] belongs to row 32b + l and input group g.
        at::Tensor scales;
        at::Tensor biases;

        // Nothing unless the device passes the 8-bit gate, weight is uint32 [n, k/4] with n a
        // positive multiple of 64 and k a positive multiple of 64, and scales and biases are [n, k/64].
        static std::optional<Weights> make(const at::Tensor& weight, const at::Tensor& scales,
                                           const at::Tensor& biases);

        // The three arrays are the very ones the record was made from (identity, not value).
        bool matches(const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases) const;
    };

    struct InputLayout {
        // x as [rows, k], padded with zero bfloat16 rows to 8.
        at::Tensor input;
        std::int64_t rows = 0;
        std::int64_t outputSize = 0;
        std::vector<std::int64_t> outputShape;
    };

    // 2 for inputs of at least 4096 into at most 6656 outputs, else 1.
    static std::int64_t partitionCount(std::int64_t inputSize, std::int64_t outputSize) noexcept;

    static std::optional<InputLayout> inputLayout(const at::Tensor& x, const at::Tensor& weight,
                                                  std::int64_t splits);

    // x · Wᵀ in bfloat16; `splits` defaults to partitionCount.
    static std::optional<at::Tensor> matmul(const at::Tensor& x, const Weights& weights,
                                            std::optional<std::int64_t> splits = std::nullopt);

    // silu(x · gateᵀ) × (x · upᵀ) in bfloat16; nothing when the two weights differ in shape.
    static std::optional<at::Tensor> swiglu(const at::Tensor& x, const Weights& gate, const Weights& up);
};

}  // namespace zandrel
