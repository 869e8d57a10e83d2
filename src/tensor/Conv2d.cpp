#include "tensor/Conv2d.hpp"

#include <ATen/ops/conv2d.h>
#include <ATen/ops/empty.h>
#include <c10/core/ScalarType.h>

#include <cmath>

namespace zandrel {

Conv2d::Conv2d(std::int64_t inputChannels, std::int64_t outputChannels, std::int64_t kernelHeight,
               std::int64_t kernelWidth, Options options)
    : options_(options) {
    const std::int64_t fanIn = inputChannels / options.groups * kernelHeight * kernelWidth;
    const double limit = std::sqrt(1.0 / static_cast<double>(fanIn));
    weight = register_parameter(
        "weight", at::empty({outputChannels, kernelHeight, kernelWidth, inputChannels / options.groups})
                      .uniform_(-limit, limit));
    if (options.bias) {
        bias = register_parameter("bias", at::empty({outputChannels}).uniform_(-limit, limit));
    }
}

at::Tensor Conv2d::forward(const at::Tensor& x) {
    const at::ScalarType type = c10::promoteTypes(x.scalar_type(), weight.scalar_type());
    // An undefined tensor stands for no bias.
    const at::Tensor floatBias = bias.defined() ? bias.to(at::kFloat) : at::Tensor();
    const at::Tensor y =
        at::conv2d(x.to(at::kFloat).permute({0, 3, 1, 2}), weight.to(at::kFloat).permute({0, 3, 1, 2}),
                   floatBias, options_.stride, options_.padding, options_.dilation, options_.groups);
    return y.permute({0, 2, 3, 1}).to(type);
}

}  // namespace zandrel
