#include "tensor/SDNQUInt4Linear.hpp"

#include <ATen/TensorOperators.h>
#include <ATen/ops/matmul.h>

#include "tensor/SDNQUInt4Dequantizer.hpp"

namespace zandrel {

namespace {

bool isComputeType(at::ScalarType type) {
    return type == at::kHalf || type == at::kFloat || type == at::kBFloat16 || type == at::kComplexFloat ||
           type == at::kDouble;
}

}  // namespace

SDNQUInt4Linear::SDNQUInt4Linear(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                                 const at::Tensor& scales, const at::Tensor& zeroPoints,
                                 std::int64_t inputDimensions, std::int64_t outputDimensions,
                                 std::int64_t groupSize)
    : QuantizedLinear(groupSize, 4, QuantizationMode::affine),
      inputDimensions_(inputDimensions),
      outputDimensions_(outputDimensions) {
    registerQuantized(weight, bias, scales, std::nullopt);
    this->zeroPoints = register_parameter("zeroPoints", zeroPoints.detach(), /*requires_grad=*/false);
}

std::pair<std::int64_t, std::int64_t> SDNQUInt4Linear::shape() const {
    return {outputDimensions_, inputDimensions_};
}

const at::Tensor& SDNQUInt4Linear::dequantizedWeight(at::ScalarType type) {
    if (cachedDequantizedWeight_.defined() && cachedDequantizedWeightDType_ == type) {
        return cachedDequantizedWeight_;
    }
    const std::int64_t groups = inputDimensions_ / groupSize();
    const at::Tensor codes =
        SDNQUInt4Dequantizer::unpack(weight, {outputDimensions_, groups, groupSize()}).to(type);
    const auto perGroup = [&](const at::Tensor& parameter) {
        return SDNQUInt4Dequantizer::squeezedGroupParameter(parameter).to(type).reshape(
            {outputDimensions_, groups, 1});
    };
    // Replaces a cache of another type rather than keeping both: one dense copy at a time.
    cachedDequantizedWeight_ =
        (perGroup(zeroPoints) + codes * perGroup(scales)).reshape({outputDimensions_, -1});
    cachedDequantizedWeightDType_ = type;
    return cachedDequantizedWeight_;
}

at::Tensor SDNQUInt4Linear::forward(const at::Tensor& x) {
    const at::ScalarType type = isComputeType(x.scalar_type()) ? x.scalar_type() : at::kBFloat16;
    const at::Tensor& dense = dequantizedWeight(type);
    // Half-width products are slow on the CPU: multiply in float32 and return the compute type.
    const bool widen = type == at::kHalf || type == at::kBFloat16;
    const at::ScalarType product = widen ? at::kFloat : type;
    at::Tensor y = at::matmul(x.to(product), dense.to(product).t());
    if (bias.defined()) {
        y = y + bias.to(product);
    }
    return y.to(type);
}

}  // namespace zandrel
