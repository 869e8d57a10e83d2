#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "tensor/Linear.hpp"
#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// A projection whose weight is kept in packed quantized form. It derives from Linear so that it can
// take a dense projection's place in a network. Parameters, in this order: "weight" (packed words
// [outputs, inputs·bits/32], uint32 in int32 storage), "scales", "biases" (when given), "bias"
// (when given). Group size, bits, mode and the optional global scale of nvfp4 weights (see
// globalScaleValue in AffineQuantization.hpp) are attributes, not parameters. The layer is frozen.
class QuantizedLinear : public Linear {
public:
    // From packed arrays as a checkpoint stores them. Checks nothing: a layer that does not fit
    // together fails on its first forward pass.
    QuantizedLinear(const at::Tensor& weight, const std::optional<at::Tensor>& bias, const at::Tensor& scales,
                    const std::optional<at::Tensor>& biases, std::int64_t groupSize = 64,
                    std::int64_t bits = 4, QuantizationMode mode = QuantizationMode::affine,
                    const std::optional<at::Tensor>& globalScale = std::nullopt);

    // From a dense weight [outputs, inputs], quantized here in `mode` (with no biases in the
    // floating-point modes; with the global scale, which only nvfp4 takes, when one is given).
    QuantizedLinear(const at::Tensor& denseWeight, const std::optional<at::Tensor>& bias,
                    std::int64_t groupSize = 64, std::int64_t bits = 4,
                    QuantizationMode mode = QuantizationMode::affine,
                    const std::optional<at::Tensor>& globalScale = std::nullopt);

    // The quantized product with the packed weight, plus the bias.
    at::Tensor forward(const at::Tensor& x) override;

    // (outputs, inputs) of the dense weight the codes stand for.
    std::pair<std::int64_t, std::int64_t> shape() const override;

    std::int64_t groupSize() const noexcept { return groupSize_; }
    std::int64_t bits() const noexcept { return bits_; }
    QuantizationMode mode() const noexcept { return mode_; }
    bool hasBiases() const noexcept { return biases.defined(); }
    // Nothing when the layer has no global scale.
    const std::optional<at::Tensor>& globalScale() const noexcept { return globalScale_; }

    at::Tensor scales;
    // Per-group offsets; undefined when the layer has none.
    at::Tensor biases;

protected:
    // For derived layers that register parameters of their own.
    QuantizedLinear(std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                    const std::optional<at::Tensor>& globalScale = std::nullopt);

    // Registers the parameters in their order and freezes the layer.
    void registerQuantized(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                           const at::Tensor& scales, const std::optional<at::Tensor>& biases);

    // biases as the quantized product takes them.
    std::optional<at::Tensor> optionalBiases() const;

private:
    std::int64_t groupSize_;
    std::int64_t bits_;
    QuantizationMode mode_;
    std::optional<at::Tensor> globalScale_;
};

}  // namespace zandrel
