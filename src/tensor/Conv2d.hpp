#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>

#include "tensor/Module.hpp"

namespace zandrel {

// A 2-D convolution over channels-last images [N, H, W, C], with its kernel kept the way the array
// framework and its checkpoints keep it: weight [outputs, kernel height, kernel width,
// inputs / groups] and bias [outputs].
class Conv2d : public Module {
public:
    struct Options {
        std::int64_t stride = 1;
        std::int64_t padding = 0;
        std::int64_t dilation = 1;
        std::int64_t groups = 1;
        bool bias = true;
    };

    // Weight and bias drawn uniformly from ±1/sqrt(inputs / groups · kernel area).
    Conv2d(std::int64_t inputChannels, std::int64_t outputChannels, std::int64_t kernelHeight,
           std::int64_t kernelWidth, Options options);

    // [N, H, W, inputs] → [N, H', W', outputs].
    virtual at::Tensor forward(const at::Tensor& x);

    at::Tensor weight;
    // Undefined when the layer has none.
    at::Tensor bias;

private:
    Options options_;
};

}  // namespace zandrel
