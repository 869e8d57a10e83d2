#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizedLinear.hpp"

namespace zandrel {

// The quantized linear layer that loaders and model builders install. Its forward pass is the
// quantized product (quantizedMatmul), which is where the CPU kernels take over from the reference
// path; the layer adds no state of its own yet.
class PortableQuantizedLinear : public QuantizedLinear {
public:
    // From packed arrays as a checkpoint stores them (see QuantizedLinear).
    PortableQuantizedLinear(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                            const at::Tensor& scales, const std::optional<at::Tensor>& biases,
                            std::int64_t groupSize = 64, std::int64_t bits = 4,
                            QuantizationMode mode = QuantizationMode::affine);

    // From a dense weight [outputs, inputs], quantized here (affine only).
    PortableQuantizedLinear(const at::Tensor& denseWeight, const std::optional<at::Tensor>& bias,
                            std::int64_t groupSize = 64, std::int64_t bits = 4,
                            QuantizationMode mode = QuantizationMode::affine);

    at::Tensor forward(const at::Tensor& x) override;
};

}  // namespace zandrel
