#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tensor/AcceleratorKernelLaunch.hpp"
#include "tensor/NVFP4KernelDecoding.hpp"

namespace zandrel {

// Routed mixture-of-experts products that read each selected expert's weights in place: the decode
// gathers (one route = one (token, expert) pair, its own expert per route) and the prefill path over
// routes sorted by expert. Every operation gives nothing when its conditions do not hold; the layer
// then takes its general path. The accelerator kernels are not part of this build: each decision is
// a plain value (the launches), and a chosen operation is computed on the CPU with the same
// mathematical result.
//
// NVFP4 expert weights are uint32 words [E, N, K/8] (int32 storage, 8 E2M1 codes each, lowest nibble
// first) with uint8 E4M3 scales [E, N, K/16] and no global scale. Unsigned 32-bit index arrays are
// int32 in storage as well.
struct RoutedMoERouting {
    // The default device is a GPU of a generation whose kernels are laid out for expert-aligned
    // NVFP4 weights, on an operating system of major version 26 or later.
    static bool supportsExpertAlignedNVFP4Metal();

    static std::string_view gatherNVFP4SwiGLUKernel(NVFP4KernelDecoding::Form form) noexcept;
    static std::string_view routedSharedDownResidualKernel(NVFP4KernelDecoding::Form form) noexcept;

    // σ-gated product of gate and up as the routed kernels compute it in the arrays' own type:
    // b = 1 / (1 + exp(|g|)), σ = b for g < 0 else 1 − b, out = (g · σ) · u, rounding after every
    // operation. exp never sees a large positive argument, so a very negative g cannot overflow.
    static at::Tensor swiglu(const at::Tensor& gate, const at::Tensor& up);

    // Decode gathers. Route r reads token ⌊r / topK⌋ of x [tokens..., K] and expert expertIndices[r].

    static std::optional<AcceleratorKernelLaunch> gatherNVFP4SwiGLUPlan(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& expertIndices,
        std::int64_t topK, std::int64_t groupSize, std::int64_t bits, std::int64_t rowsPerSIMDGroup,
        NVFP4KernelDecoding::Form form);
    // [routes, 1, N] in x's type.
    static std::optional<at::Tensor> fusedGatherNVFP4SwiGLU(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& expertIndices,
        std::int64_t topK, std::int64_t groupSize, std::int64_t bits, std::int64_t rowsPerSIMDGroup = 4);

    static std::optional<AcceleratorKernelLaunch> gatherAffine8SwiGLUPlan(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& gateBiases, const at::Tensor& upWeight, const at::Tensor& upScales,
        const at::Tensor& upBiases, const at::Tensor& expertIndices, std::int64_t topK,
        std::int64_t groupSize, std::int64_t bits);
    // [routes, 1, N] in x's type.
    static std::optional<at::Tensor> fusedGatherAffine8SwiGLU(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& gateBiases, const at::Tensor& upWeight, const at::Tensor& upScales,
        const at::Tensor& upBiases, const at::Tensor& expertIndices, std::int64_t topK,
        std::int64_t groupSize, std::int64_t bits);

    // One token of the 2048-wide model with 8 routed experts of 256 and a shared expert, 512-wide
    // activations: residual + (2.5 · Σ_slots down[slot] · routerWeights[slot] + shared down), in
    // bfloat16 rounding after every operation, slots summed in order.
    static std::optional<AcceleratorKernelLaunch> routedSharedDownResidualPlan(
        const at::Tensor& routedActivated, const at::Tensor& routedDownWeight,
        const at::Tensor& routedDownScales, const at::Tensor& indices, const at::Tensor& routerWeights,
        const at::Tensor& sharedActivated, const at::Tensor& sharedDownWeight,
        const at::Tensor& sharedDownScales, const at::Tensor& residual, NVFP4KernelDecoding::Form form);
    // bfloat16 [1, 1, 2048].
    static std::optional<at::Tensor> fusedLagunaXSRoutedSharedDownResidual(
        const at::Tensor& routedActivated, const at::Tensor& routedDownWeight,
        const at::Tensor& routedDownScales, const at::Tensor& indices, const at::Tensor& routerWeights,
        const at::Tensor& sharedActivated, const at::Tensor& sharedDownWeight,
        const at::Tensor& sharedDownScales, const at::Tensor& residual);

    // Prefill over sorted routes.

    // inverse[order[i]] = i for a non-empty one-dimensional int32 order.
    static std::optional<AcceleratorKernelLaunch> invertPermutationPlan(const at::Tensor& order);
    static std::optional<at::Tensor> invertPermutation(const at::Tensor& order);

    // The fixed prefill chunk of 512 tokens × 8 routes over a 2048-wide input: the input rows in
    // route order (`order` lists route indices sorted by expert), their experts, and the inverse
    // order that puts results back.
    struct StagedRoute {
        at::Tensor sortedInput;    // bfloat16 [4096, 1, 2048]
        at::Tensor sortedIndices;  // [4096]
        at::Tensor inverseOrder;   // [4096]
    };
    // The row copy, then the route bookkeeping.
    static std::optional<std::vector<AcceleratorKernelLaunch>> stageRankedLagunaPrefillRoutePlan(
        const at::Tensor& x, const at::Tensor& flatIndices, const at::Tensor& order, std::int64_t topK);
    static std::optional<StagedRoute> stageRankedLagunaPrefillRoute(const at::Tensor& x,
                                                                    const at::Tensor& flatIndices,
                                                                    const at::Tensor& order,
                                                                    std::int64_t topK);

    // Row r of x [R, 1, K] times expert sortedExpertIndices[r] (ascending). Plans: the tile
    // schedule, then the product kernel.
    static std::optional<std::vector<AcceleratorKernelLaunch>> sortedNVFP4SwiGLUPlan(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& sortedExpertIndices,
        std::int64_t groupSize, std::int64_t bits, bool pairwiseScaleReuse);
    static std::optional<at::Tensor> fusedSortedNVFP4SwiGLU(
        const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
        const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& sortedExpertIndices,
        std::int64_t groupSize, std::int64_t bits, bool pairwiseScaleReuse = false);

    static std::optional<std::vector<AcceleratorKernelLaunch>> sortedNVFP4ProjectionPlan(
        const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
        const at::Tensor& sortedExpertIndices, std::int64_t groupSize, std::int64_t bits,
        bool pairwiseScaleReuse);
    static std::optional<at::Tensor> sortedNVFP4Projection(const at::Tensor& x, const at::Tensor& weight,
                                                           const at::Tensor& scales,
                                                           const at::Tensor& sortedExpertIndices,
                                                           std::int64_t groupSize, std::int64_t bits,
                                                           bool pairwiseScaleReuse = false);

    // The scale bytes [E, N, K/16] the pairwise block loader actually applies: every odd group takes
    // the byte of the even group before it, except group 1 of the first row of every 32-row weight
    // tile, which keeps its own. Equal to `scales` exactly for weights that have the pairwise property.
    static at::Tensor pairwiseEffectiveScales(const at::Tensor& scales);
};

}  // namespace zandrel
