#include "tensor/DFlash2GroupedDynamicCausalConv.hpp"

#include <ATen/ops/cat.h>
#include <ATen/ops/zeros.h>
#include <ATen/ops/zeros_like.h>

#include "tensor/DFlash2Precondition.hpp"

namespace zandrel {

at::Tensor dflash2GroupedDynamicConvolution(const at::Tensor& hidden, const at::Tensor& dynamic,
                                            const at::Tensor& base, std::int64_t groupSize) {
    dflash2Require(groupSize > 0, "the convolution's group size must be positive");
    const std::int64_t batch = hidden.size(0);
    const std::int64_t length = hidden.size(1);
    const std::int64_t groups = hidden.size(2) / groupSize;
    const std::int64_t taps = base.size(0);
    const at::Tensor grouped = hidden.reshape({batch, length, groups, groupSize});
    const at::Tensor kernels = dynamic.reshape({batch, length, taps, groups, 1});
    at::Tensor accumulator = at::zeros_like(grouped);
    for (std::int64_t tap = 0; tap < taps; ++tap) {
        at::Tensor shifted;
        if (tap == 0) {
            shifted = grouped;
        } else if (tap < length) {
            shifted = at::cat({at::zeros({batch, tap, groups, groupSize}, grouped.options()),
                               grouped.slice(1, 0, length - tap)},
                              1);
        } else {
            shifted = at::zeros_like(grouped);
        }
        const at::Tensor weight =
            base[tap].reshape({1, 1, groups, groupSize}).to(hidden.scalar_type()) + kernels.select(2, tap);
        accumulator = accumulator + weight * shifted;
    }
    return accumulator.reshape(hidden.sizes());
}

DFlash2GroupedDynamicCausalConv::DFlash2GroupedDynamicCausalConv(std::int64_t hiddenSize,
                                                                 std::int64_t kernelSize,
                                                                 std::int64_t groupSize)
    : groupSize_(groupSize) {
    dflash2Require(groupSize > 0, "the convolution's group size must be positive");
    baseKernel = register_parameter("base_kernel", at::zeros({2, kernelSize, hiddenSize}));
    registerChild("kernel_projection", kernelProjection,
                  std::make_shared<Linear>(hiddenSize, kernelSize * 2 * (hiddenSize / groupSize), false));
}

DFlash2GroupedDynamicCausalConv::Prepared DFlash2GroupedDynamicCausalConv::prepare(const at::Tensor& x) {
    dflash2Require(groupSize_ > 0, "the convolution's group size must be positive");
    const std::int64_t taps = baseKernel.size(1);
    const at::Tensor projected =
        kernelProjection->forward(x).reshape({x.size(0), x.size(1), 2, taps, x.size(2) / groupSize_});
    return {dflash2GroupedDynamicConvolution(x, projected.select(2, 0), baseKernel[0], groupSize_),
            projected.select(2, 1)};
}

at::Tensor DFlash2GroupedDynamicCausalConv::finish(const at::Tensor& y, const at::Tensor& dynamic) {
    return dflash2GroupedDynamicConvolution(y, dynamic, baseKernel[1], groupSize_);
}

}  // namespace zandrel
