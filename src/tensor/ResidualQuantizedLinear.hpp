#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizedLinear.hpp"

namespace zandrel {

// A quantized projection with a low-rank correction of its quantization error: the quantized
// product plus (x · downᵀ) · upᵀ computed in float32. The factors are the checkpoint's P.svd_down
// ([rank, inputs]) and P.svd_up ([outputs, rank]) and are registered under those names after the
// quantized parameters, so that the layer saves and loads as it was stored. Frozen.
class ResidualQuantizedLinear : public QuantizedLinear {
public:
    // The factors are kept only when both are given, both 2-D, and they fit the layer's inputs and
    // outputs with one common rank, either upright or transposed ([inputs, rank], [rank, outputs]);
    // otherwise the layer is a plain quantized one. Fails with QuantizationError (shapeMismatch,
    // unsupportedBits) when the packed weight is not 2-D or bits is not positive.
    ResidualQuantizedLinear(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                            const at::Tensor& scales, const std::optional<at::Tensor>& biases,
                            std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                            const std::optional<at::Tensor>& residualDown,
                            const std::optional<at::Tensor>& residualUp);

    at::Tensor forward(const at::Tensor& x) override;

    bool hasResidual() const noexcept { return residualDown.defined(); }

    // [rank, inputs] and [outputs, rank]; both undefined when the layer has no correction.
    at::Tensor residualDown;
    at::Tensor residualUp;
};

}  // namespace zandrel
