#include "tensor/PreQuantizedEmbedding.hpp"

#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {

PreQuantizedEmbedding::PreQuantizedEmbedding(const at::Tensor& weight, const at::Tensor& scales,
                                             const std::optional<at::Tensor>& biases, std::int64_t groupSize,
                                             std::int64_t bits, QuantizationMode mode)
    : groupSize_(groupSize), bits_(bits), mode_(mode) {
    this->weight = register_parameter("weight", weight.detach(), /*requires_grad=*/false);
    this->scales = register_parameter("scales", scales.detach(), /*requires_grad=*/false);
    if (biases.has_value() && biases->defined()) {
        this->biases = register_parameter("biases", biases->detach(), /*requires_grad=*/false);
    }
    freeze(*this);
}

std::optional<at::Tensor> PreQuantizedEmbedding::optionalBiases() const {
    return biases.defined() ? std::optional<at::Tensor>(biases) : std::nullopt;
}

at::Tensor PreQuantizedEmbedding::forward(const at::Tensor& ids) {
    const at::Tensor rows = ids.flatten().to(at::kLong);
    std::optional<at::Tensor> rowBiases;
    if (biases.defined()) {
        rowBiases = biases.index_select(0, rows);
    }
    const at::Tensor values = dequantize(weight.index_select(0, rows), scales.index_select(0, rows),
                                         rowBiases, groupSize_, bits_, mode_);
    std::vector<std::int64_t> shape(ids.sizes().begin(), ids.sizes().end());
    shape.push_back(-1);
    return values.reshape(shape);
}

at::Tensor PreQuantizedEmbedding::asLinear(const at::Tensor& x) {
    return quantizedMatmul(x, weight, scales, optionalBiases(), groupSize_, bits_, mode_);
}

std::pair<std::int64_t, std::int64_t> PreQuantizedEmbedding::shape() const {
    return {weight.size(0), weight.size(1) * 32 / bits_};
}

}  // namespace zandrel
