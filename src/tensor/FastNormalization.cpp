#include "tensor/FastNormalization.hpp"

#include <ATen/TensorOperators.h>
#include <c10/core/ScalarType.h>

#include <stdexcept>
#include <string>

namespace zandrel {

namespace {

bool given(const std::optional<at::Tensor>& tensor) {
    return tensor.has_value() && tensor->defined();
}

void requireLastAxisParameter(const at::Tensor& x, const std::optional<at::Tensor>& parameter,
                              const std::string& name) {
    if (x.dim() < 1) {
        throw std::invalid_argument("a normalisation needs an input with at least one dimension");
    }
    if (given(parameter) && (parameter->dim() != 1 || parameter->size(0) != x.size(-1))) {
        throw std::invalid_argument("the normalisation " + name + " must be one-dimensional with " +
                                    std::to_string(x.size(-1)) + " entries, the length of the last axis");
    }
}

at::ScalarType resultType(const at::Tensor& x, const std::optional<at::Tensor>& weight,
                          const std::optional<at::Tensor>& bias) {
    at::ScalarType type = x.scalar_type();
    for (const auto* parameter : {&weight, &bias}) {
        if (given(*parameter)) {
            type = c10::promoteTypes(type, (*parameter)->scalar_type());
        }
    }
    return type;
}

// The mean as the framework takes it: the sum times the float32 reciprocal of the count.
at::Tensor meanOfLastAxis(const at::Tensor& values) {
    const float reciprocal = 1.0F / static_cast<float>(values.size(-1));
    return values.sum(-1, /*keepdim=*/true) * reciprocal;
}

// Rounding to the result type before the affine part keeps half-width outputs equal to the
// framework's, which scales the already rounded values.
at::Tensor scaleAndShift(const at::Tensor& normalised, at::ScalarType type,
                         const std::optional<at::Tensor>& weight, const std::optional<at::Tensor>& bias) {
    at::Tensor y = normalised.to(type);
    if (given(weight)) {
        y = y * weight->to(type);
    }
    if (given(bias)) {
        y = y + bias->to(type);
    }
    return y;
}

at::Tensor inverseRootMean(const at::Tensor& squares, float eps) {
    return (meanOfLastAxis(squares) + eps).sqrt().reciprocal();
}

}  // namespace

at::Tensor rmsNorm(const at::Tensor& x, const std::optional<at::Tensor>& weight, float eps) {
    requireLastAxisParameter(x, weight, "weight");
    const at::Tensor x32 = x.to(at::kFloat);
    return scaleAndShift(x32 * inverseRootMean(x32 * x32, eps), resultType(x, weight, std::nullopt), weight,
                         std::nullopt);
}

at::Tensor layerNorm(const at::Tensor& x, const std::optional<at::Tensor>& weight,
                     const std::optional<at::Tensor>& bias, float eps) {
    requireLastAxisParameter(x, weight, "weight");
    requireLastAxisParameter(x, bias, "bias");
    const at::Tensor x32 = x.to(at::kFloat);
    const at::Tensor centred = x32 - meanOfLastAxis(x32);
    return scaleAndShift(centred * inverseRootMean(centred * centred, eps), resultType(x, weight, bias),
                         weight, bias);
}

FusedRMSNorm::FusedRMSNorm(const at::Tensor& weight, float eps, bool centered)
    : scale_(centered ? weight.to(at::kFloat) + 1.0 : weight.to(at::kFloat)), eps_(eps) {}

at::Tensor FusedRMSNorm::operator()(const at::Tensor& x) const {
    return rmsNorm(x.to(at::kFloat), scale_, eps_).to(x.scalar_type());
}

}  // namespace zandrel
