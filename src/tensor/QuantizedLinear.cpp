#include "tensor/QuantizedLinear.hpp"

#include "tensor/AffineQuantization.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {

namespace {

bool given(const std::optional<at::Tensor>& tensor) {
    return tensor.has_value() && tensor->defined();
}

}  // namespace

QuantizedLinear::QuantizedLinear(std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                 const std::optional<at::Tensor>& globalScale)
    : groupSize_(groupSize),
      bits_(bits),
      mode_(mode),
      globalScale_(given(globalScale) ? std::optional<at::Tensor>(globalScale->detach()) : std::nullopt) {}

QuantizedLinear::QuantizedLinear(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                                 const at::Tensor& scales, const std::optional<at::Tensor>& biases,
                                 std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                 const std::optional<at::Tensor>& globalScale)
    : QuantizedLinear(groupSize, bits, mode, globalScale) {
    registerQuantized(weight, bias, scales, biases);
}

QuantizedLinear::QuantizedLinear(const at::Tensor& denseWeight, const std::optional<at::Tensor>& bias,
                                 std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                 const std::optional<at::Tensor>& globalScale)
    : QuantizedLinear(groupSize, bits, mode, globalScale) {
    const QuantizedWeights packed = quantize(denseWeight.detach(), groupSize, bits, mode, globalScale_);
    registerQuantized(packed.weight, bias, packed.scales, packed.biases);
}

void QuantizedLinear::registerQuantized(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                                        const at::Tensor& scales, const std::optional<at::Tensor>& biases) {
    this->weight = register_parameter("weight", weight.detach(), /*requires_grad=*/false);
    this->scales = register_parameter("scales", scales.detach(), /*requires_grad=*/false);
    if (given(biases)) {
        this->biases = register_parameter("biases", biases->detach(), /*requires_grad=*/false);
    }
    if (given(bias)) {
        this->bias = register_parameter("bias", bias->detach(), /*requires_grad=*/false);
    }
    freeze(*this);
}

std::optional<at::Tensor> QuantizedLinear::optionalBiases() const {
    return biases.defined() ? std::optional<at::Tensor>(biases) : std::nullopt;
}

at::Tensor QuantizedLinear::forward(const at::Tensor& x) {
    const at::Tensor y =
        quantizedMatmul(x, weight, scales, optionalBiases(), groupSize_, bits_, mode_, globalScale_);
    return bias.defined() ? y + bias : y;
}

std::pair<std::int64_t, std::int64_t> QuantizedLinear::shape() const {
    return {weight.size(0), weight.size(1) * 32 / bits_};
}

}  // namespace zandrel
