#pragma once

#include <ATen/core/Tensor.h>

#include <optional>

namespace zandrel {

// The array framework's fused normalisations over the last axis. Statistics and the normalised
// values are computed in float32 whatever the input type; the normalised values are then rounded to
// the result type (the promoted type of the input and the given weight and bias) and only then
// scaled and shifted, in that type. A weight or bias must have the length of the last axis;
// std::invalid_argument otherwise.

// x · 1/sqrt(mean(x²) + eps), times weight.
at::Tensor rmsNorm(const at::Tensor& x, const std::optional<at::Tensor>& weight, float eps);

// (x - mean(x)) · 1/sqrt(mean((x - mean(x))²) + eps), times weight, plus bias: the variance is the
// biased one, taken in a second pass over the centred values.
at::Tensor layerNorm(const at::Tensor& x, const std::optional<at::Tensor>& weight,
                     const std::optional<at::Tensor>& bias, float eps);

// An RMS normalisation whose weight is kept in float32 so that no call converts it; the input is
// normalised in float32 and the result given back in the input's type. A centered weight is stored
// as an offset from one.
class FusedRMSNorm {
public:
    FusedRMSNorm(const at::Tensor& weight, float eps, bool centered = false);

    at::Tensor operator()(const at::Tensor& x) const;

    const at::Tensor& scale() const noexcept { return scale_; }
    float eps() const noexcept { return eps_; }

private:
    at::Tensor scale_;
    float eps_;
};

}  // namespace zandrel
