#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "tensor/QuantizedLinear.hpp"

namespace zandrel {

// A linear layer stored in the SDNQ 4-bit layout: "weight" holds the packed codes (two per byte) of
// the [outputs, inputs] matrix in row-major order, "scales" and "zeroPoints" one value per group of
// groupSize consecutive inputs of a row, value = zero point + code × scale. The whole matrix is
// dequantized once per compute type, on first use, and kept; the product is then a dense one.
// Built as stored, without checks (the loader checks before it builds one).
class SDNQUInt4Linear : public QuantizedLinear {
public:
    SDNQUInt4Linear(const at::Tensor& weight, const std::optional<at::Tensor>& bias, const at::Tensor& scales,
                    const at::Tensor& zeroPoints, std::int64_t inputDimensions, std::int64_t outputDimensions,
                    std::int64_t groupSize);

    // [..., inputs] → [..., outputs], in x's type when it is floating, else in bfloat16.
    at::Tensor forward(const at::Tensor& x) override;

    std::pair<std::int64_t, std::int64_t> shape() const override;

    // The dense weight [outputs, inputs] in `type`, from the cache when it holds that type.
    const at::Tensor& dequantizedWeight(at::ScalarType type);

    std::int64_t inputDimensions() const noexcept { return inputDimensions_; }
    std::int64_t outputDimensions() const noexcept { return outputDimensions_; }
    const std::optional<at::ScalarType>& cachedDequantizedWeightDType() const noexcept {
        return cachedDequantizedWeightDType_;
    }

    at::Tensor zeroPoints;

private:
    std::int64_t inputDimensions_;
    std::int64_t outputDimensions_;
    at::Tensor cachedDequantizedWeight_;
    std::optional<at::ScalarType> cachedDequantizedWeightDType_;
};

}  // namespace zandrel
