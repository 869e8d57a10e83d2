#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <utility>

#include "tensor/Module.hpp"

namespace zandrel {

// A dense projection y = x · weightᵀ + bias with weight [outputs, inputs]. Networks hold their
// projections as Linear so that a quantized layer (derived from it) can take a projection's place.
class Linear : public Module {
public:
    // Weight and bias drawn uniformly from ±1/sqrt(inputs), as the framework initialises them.
    Linear(std::int64_t inputDimensions, std::int64_t outputDimensions, bool bias = true);

    virtual at::Tensor forward(const at::Tensor& x);

    // (outputs, inputs) of the dense layer this one computes.
    virtual std::pair<std::int64_t, std::int64_t> shape() const;

    at::Tensor weight;
    // Undefined when the layer has none.
    at::Tensor bias;

protected:
    // For derived layers that register parameters of their own.
    Linear() = default;
};

}  // namespace zandrel
