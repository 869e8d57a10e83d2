#include "tensor/PortableQuantizedLinear.hpp"

namespace zandrel {

PortableQuantizedLinear::PortableQuantizedLinear(
    const at::Tensor& weight, const std::optional<at::Tensor>& bias, const at::Tensor& scales,
    const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits, QuantizationMode mode)
    : QuantizedLinear(weight, bias, scales, biases, groupSize, bits, mode) {}

PortableQuantizedLinear::PortableQuantizedLinear(const at::Tensor& denseWeight,
                                                 const std::optional<at::Tensor>& bias,
                                                 std::int64_t groupSize, std::int64_t bits,
                                                 QuantizationMode mode)
    : QuantizedLinear(denseWeight, bias, groupSize, bits, mode) {}

at::Tensor PortableQuantizedLinear::forward(const at::Tensor& x) {
    // Every faster route lives behind quantizedMatmul, so this layer and the plain quantized layer
    // agree by construction.
    return QuantizedLinear::forward(x);
}

}  // namespace zandrel
