#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>

#include "tensor/Linear.hpp"
#include "tensor/Module.hpp"

namespace zandrel {

// Grouped, per-position dynamic, causal convolution: hidden [B, T, H], dynamic [B, T, K, H/groupSize]
// and base [K, H] give [B, T, H] with
//   out[b, t, g·groupSize + c] = Σ_k (base[k][g·groupSize + c] + dynamic[b, t, k, g]) · hidden[b, t − k,
//   g·groupSize + c],
// hidden before the first position counting as zero. Tap 0 weighs the current position and tap k
// the one k steps back, so no position sees a later one. Computed in hidden's type.
at::Tensor dflash2GroupedDynamicConvolution(const at::Tensor& hidden, const at::Tensor& dynamic,
                                            const at::Tensor& base, std::int64_t groupSize);

// The pair of dynamic convolutions a draft layer wraps around each sub-layer. Both kernels are
// predicted from the sub-layer's input: prepare() convolves that input with the first and hands back
// the second's dynamic kernels, which finish() applies to the sub-layer's output. Parameters:
// "base_kernel" [2, kernelSize, hiddenSize] (zeros at creation) and "kernel_projection", a linear layer
// without bias from hiddenSize to kernelSize × 2 × (hiddenSize / groupSize).
class DFlash2GroupedDynamicCausalConv : public Module {
public:
    DFlash2GroupedDynamicCausalConv(std::int64_t hiddenSize, std::int64_t kernelSize, std::int64_t groupSize);

    struct Prepared {
        // The sub-layer's convolved input [B, T, H].
        at::Tensor hidden;
        // The second convolution's dynamic kernels [B, T, K, H/groupSize].
        at::Tensor dynamic;
    };

    Prepared prepare(const at::Tensor& x);

    // The sub-layer's output [B, T, H] convolved with the kernels prepare() predicted.
    at::Tensor finish(const at::Tensor& y, const at::Tensor& dynamic);

    struct Weights {
        at::Tensor base;
        std::shared_ptr<Linear> projection;
    };

    // For accelerated paths that compute the convolutions in buffers of their own.
    Weights convolutionWeights() const { return {baseKernel, kernelProjection}; }

    std::int64_t groupSize() const noexcept { return groupSize_; }

    at::Tensor baseKernel;
    std::shared_ptr<Linear> kernelProjection;

private:
    std::int64_t groupSize_;
};

}  // namespace zandrel
