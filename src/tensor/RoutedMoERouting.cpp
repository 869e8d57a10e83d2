#include "tensor/RoutedMoERouting.hpp"

#include <ATen/ATen.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <tuple>

#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/GatherQuantizedMatmul.hpp"
#include "tensor/QuantizedMatmul.hpp"
#include "tensor/SortedExpertTileSchedule.hpp"

namespace zandrel {
namespace {

using Form = NVFP4KernelDecoding::Form;

constexpr std::int64_t kNVFP4GroupSize = 16;
constexpr std::int64_t kLanes = 32;
constexpr std::int64_t kMaximumSortedExperts = 256;
constexpr std::int64_t kMinimumSortedRoutes = 64;
constexpr std::int64_t kPermutationThreadgroup = 256;
// The fixed decode and prefill shapes of the small Laguna model.
constexpr std::int64_t kLagunaHidden = 2048;
constexpr std::int64_t kLagunaExperts = 256;
constexpr std::int64_t kLagunaSlots = 8;
constexpr std::int64_t kLagunaActivated = 512;
constexpr std::int64_t kLagunaPrefillTokens = 512;
constexpr std::int64_t kLagunaPrefillRoutes = kLagunaPrefillTokens * kLagunaSlots;
constexpr double kLagunaRoutedScale = 2.5;

bool isGPU() {
    return currentComputeDeviceCapabilities().defaultDeviceIsGPU;
}

bool hasLayout(const at::Tensor& tensor, at::ScalarType type, std::initializer_list<std::int64_t> shape) {
    return tensor.scalar_type() == type && tensor.sizes() == at::IntArrayRef(shape);
}

bool isHalfWidthFloat(const at::Tensor& x) {
    return x.scalar_type() == at::kBFloat16 || x.scalar_type() == at::kHalf;
}

DType dataType(const at::Tensor& x) {
    return x.scalar_type() == at::kHalf ? DType::float16 : DType::bfloat16;
}

// The route count both gathers require: one int32 index per (token, slot) pair of x [B, L, K].
std::optional<std::int64_t> gatherRouteCount(const at::Tensor& x, const at::Tensor& expertIndices,
                                             std::int64_t topK) {
    if (topK <= 0 || expertIndices.scalar_type() != at::kInt) {
        return std::nullopt;
    }
    const std::int64_t routes = x.size(0) * x.size(1) * topK;
    if (routes != expertIndices.numel() || routes <= 0) {
        return std::nullopt;
    }
    return routes;
}

std::vector<KernelTemplateArgument> gatherTemplate(const at::Tensor& x, std::int64_t groupSize,
                                                   std::int64_t bits, std::int64_t topK, std::int64_t routes,
                                                   std::int64_t outputs) {
    return {{"DataT", dataType(x)},
            {"GROUP_SIZE", groupSize},
            {"BITS", bits},
            {"TOP_K", topK},
            {"ROUTE_COUNT", routes},
            {"OUTPUT_DIMENSIONS", outputs},
            {"INPUT_DIMENSIONS", x.size(2)}};
}

// Each route's token row of x as [routes, 1, K].
at::Tensor routeInputs(const at::Tensor& x, std::int64_t topK, std::int64_t routes) {
    const std::int64_t k = x.size(-1);
    const at::Tensor tokens = at::arange(routes, at::kLong).div(topK, "floor");
    return x.reshape({-1, k}).index_select(0, tokens).unsqueeze(1);
}

// Row r of rows [R, 1, K] times expert experts[r], as [R, 1, N] in the rows' type, accumulated in
// float32 as the kernels do.
at::Tensor expertProduct(const at::Tensor& rows, const at::Tensor& weight, const at::Tensor& scales,
                         const std::optional<at::Tensor>& biases, const at::Tensor& experts,
                         std::int64_t groupSize, std::int64_t bits, QuantizationMode mode) {
    const at::Tensor ids = experts.reshape({-1}).to(at::kLong);
    if (mode == QuantizationMode::affine) {
        return gatherQuantizedMatmul(rows, weight, scales, biases, std::nullopt, ids, true, groupSize, bits,
                                     mode)
            .to(rows.scalar_type());
    }
    // The gathered product's general path would dequantize one expert copy per route; a prefill chunk
    // has thousands of routes over a few experts, so each expert in use is dequantized once instead.
    // NVFP4 values are exact in float32.
    const at::Tensor flat = rows.reshape({ids.numel(), -1}).to(at::kFloat);
    at::Tensor out = at::empty({ids.numel(), weight.size(-2)}, flat.options());
    const at::Tensor used = std::get<0>(at::_unique(ids, /*sorted=*/true));
    for (std::int64_t i = 0; i < used.numel(); ++i) {
        const std::int64_t expert = used[i].item<std::int64_t>();
        const at::Tensor positions = ids.eq(expert).nonzero().reshape({-1});
        const at::Tensor dense =
            dequantize(weight[expert], scales[expert], std::nullopt, groupSize, bits, mode, at::kFloat);
        out.index_copy_(0, positions, at::matmul(flat.index_select(0, positions), dense.t()));
    }
    return out.to(rows.scalar_type()).reshape({ids.numel(), 1, weight.size(-2)});
}

struct SortedOperands {
    std::int64_t routes = 0;
    std::int64_t experts = 0;
    std::int64_t outputs = 0;
    std::int64_t inputs = 0;
};

// The host checks of both sorted kernels on one weight.
std::optional<SortedOperands> sortedOperands(const at::Tensor& x, const at::Tensor& weight,
                                             const at::Tensor& scales, const at::Tensor& sortedExpertIndices,
                                             std::int64_t groupSize, std::int64_t bits) {
    if (!RoutedMoERouting::supportsExpertAlignedNVFP4Metal() || x.scalar_type() != at::kBFloat16 ||
        x.dim() != 3 || x.size(1) != 1 || weight.scalar_type() != at::kInt || weight.dim() != 3 ||
        scales.scalar_type() != at::kByte || scales.dim() != 3 ||
        sortedExpertIndices.scalar_type() != at::kInt) {
        return std::nullopt;
    }
    SortedOperands operands{sortedExpertIndices.numel(), weight.size(0), weight.size(1), x.size(2)};
    if (scales.size(0) != operands.experts || scales.size(1) != operands.outputs || operands.experts < 1 ||
        operands.experts > kMaximumSortedExperts || x.size(0) != operands.routes ||
        groupSize != kNVFP4GroupSize || bits != 4 || operands.routes < kMinimumSortedRoutes ||
        operands.outputs % 64 != 0 || operands.inputs % 64 != 0 || weight.size(2) != operands.inputs / 8 ||
        scales.size(2) != operands.inputs / kNVFP4GroupSize) {
        return std::nullopt;
    }
    return operands;
}

std::vector<AcceleratorKernelLaunch> sortedLaunches(const SortedOperands& operands, std::string kernel,
                                                    bool withRouteCountTemplate, bool pairwiseScaleReuse) {
    const std::int64_t tiles = SortedExpertTileSchedule::tileCount(operands.routes, operands.experts);
    AcceleratorKernelLaunch schedule{"pelio_routed_moe_sorted_expert_tile_schedule",
                                     {{"IndexT", DType::int32},
                                      {"ROUTE_COUNT", operands.routes},
                                      {"EXPERT_COUNT", operands.experts},
                                      {"TILE_COUNT", tiles}},
                                     {operands.experts, 1, 1},
                                     {operands.experts, 1, 1}};
    std::vector<KernelTemplateArgument> arguments{{"DataT", DType::bfloat16}};
    if (withRouteCountTemplate) {
        arguments.push_back({"ROUTE_COUNT", operands.routes});
    }
    arguments.push_back({"OUTPUT_DIMENSIONS", operands.outputs});
    arguments.push_back({"INPUT_DIMENSIONS", operands.inputs});
    arguments.push_back({"PAIRWISE_SCALE_REUSE", pairwiseScaleReuse});
    AcceleratorKernelLaunch product{
        std::move(kernel), std::move(arguments), {operands.outputs, 2 * tiles, 1}, {kLanes, 2, 1}};
    return {std::move(schedule), std::move(product)};
}

at::Tensor sortedProduct(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                         const at::Tensor& sortedExpertIndices, bool pairwiseScaleReuse) {
    const at::Tensor applied =
        pairwiseScaleReuse ? RoutedMoERouting::pairwiseEffectiveScales(scales) : scales;
    return expertProduct(x, weight, applied, std::nullopt, sortedExpertIndices, kNVFP4GroupSize, 4,
                         QuantizationMode::nvfp4);
}

at::Tensor inverted(const at::Tensor& order) {
    const at::Tensor positions = order.reshape({-1}).to(at::kLong);
    at::Tensor inverse = at::empty_like(order);
    inverse.index_put_({positions}, at::arange(positions.numel(), order.options()));
    return inverse;
}

}  // namespace

bool RoutedMoERouting::supportsExpertAlignedNVFP4Metal() {
    const ComputeDeviceCapabilities device = currentComputeDeviceCapabilities();
    return device.defaultDeviceIsGPU && device.osMajorVersion >= 26 &&
           (device.gpuArchitectureName == "applegpu_g16s" || device.gpuArchitectureName == "applegpu_g17s");
}

std::string_view RoutedMoERouting::gatherNVFP4SwiGLUKernel(Form form) noexcept {
    return form == Form::fast ? "pelio_routed_moe_gather_nvfp4_swiglu_qf_v1"
                              : "pelio_routed_moe_gather_nvfp4_swiglu";
}

std::string_view RoutedMoERouting::routedSharedDownResidualKernel(Form form) noexcept {
    return form == Form::fast ? "pelio_laguna_xs_routed_shared_nvfp4_down_residual_bf16_r1_qf_v1"
                              : "pelio_laguna_xs_routed_shared_nvfp4_down_residual_bf16_r1_v1";
}

at::Tensor RoutedMoERouting::swiglu(const at::Tensor& gate, const at::Tensor& up) {
    return roundedSwiGLU(gate, up, gate.scalar_type());
}

std::optional<AcceleratorKernelLaunch> RoutedMoERouting::gatherNVFP4SwiGLUPlan(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& expertIndices,
    std::int64_t topK, std::int64_t groupSize, std::int64_t bits, std::int64_t rowsPerSIMDGroup, Form form) {
    if (!isGPU() || !isHalfWidthFloat(x) || x.dim() != 3 || gateWeight.scalar_type() != at::kInt ||
        upWeight.scalar_type() != at::kInt || gateWeight.dim() != 3 ||
        gateWeight.sizes() != upWeight.sizes() || gateScales.scalar_type() != at::kByte ||
        upScales.scalar_type() != at::kByte || gateScales.dim() != 3 ||
        gateScales.sizes() != upScales.sizes() || gateWeight.size(0) != gateScales.size(0) ||
        gateWeight.size(1) != gateScales.size(1)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> routes = gatherRouteCount(x, expertIndices, topK);
    const std::int64_t r = rowsPerSIMDGroup;
    const std::int64_t n = gateWeight.size(1);
    const std::int64_t k = x.size(2);
    if (!routes || groupSize != kNVFP4GroupSize || bits != 4 || (r != 1 && r != 2 && r != 4) ||
        n % (2 * r) != 0 || k <= 0 || k % 512 != 0 || gateWeight.size(2) != k / 8 ||
        gateScales.size(2) != k / kNVFP4GroupSize) {
        return std::nullopt;
    }
    std::vector<KernelTemplateArgument> arguments = gatherTemplate(x, groupSize, bits, topK, *routes, n);
    arguments.push_back({"RESULTS_PER_SIMDGROUP", r});
    return AcceleratorKernelLaunch{std::string(gatherNVFP4SwiGLUKernel(form)),
                                   std::move(arguments),
                                   {kLanes, 4 * n / (2 * r), *routes},
                                   {kLanes, 4, 1}};
}

std::optional<at::Tensor> RoutedMoERouting::fusedGatherNVFP4SwiGLU(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& expertIndices,
    std::int64_t topK, std::int64_t groupSize, std::int64_t bits, std::int64_t rowsPerSIMDGroup) {
    if (!gatherNVFP4SwiGLUPlan(x, gateWeight, gateScales, upWeight, upScales, expertIndices, topK, groupSize,
                               bits, rowsPerSIMDGroup, NVFP4KernelDecoding::configuredForm())) {
        return std::nullopt;
    }
    const at::Tensor rows = routeInputs(x, topK, expertIndices.numel());
    const auto project = [&](const at::Tensor& weight, const at::Tensor& scales) {
        return expertProduct(rows, weight, scales, std::nullopt, expertIndices, groupSize, bits,
                             QuantizationMode::nvfp4);
    };
    return swiglu(project(gateWeight, gateScales), project(upWeight, upScales));
}

std::optional<AcceleratorKernelLaunch> RoutedMoERouting::gatherAffine8SwiGLUPlan(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& gateBiases, const at::Tensor& upWeight, const at::Tensor& upScales,
    const at::Tensor& upBiases, const at::Tensor& expertIndices, std::int64_t topK, std::int64_t groupSize,
    std::int64_t bits) {
    if (!isGPU() || !isHalfWidthFloat(x) || x.dim() != 3 || gateWeight.scalar_type() != at::kInt ||
        upWeight.scalar_type() != at::kInt || expertIndices.scalar_type() != at::kInt) {
        return std::nullopt;
    }
    for (const at::Tensor* table : {&gateScales, &gateBiases, &upScales, &upBiases}) {
        if (table->scalar_type() != x.scalar_type()) {
            return std::nullopt;
        }
    }
    if (gateWeight.dim() != 3 || gateScales.dim() != 3 || gateWeight.sizes() != upWeight.sizes() ||
        gateScales.sizes() != upScales.sizes() || gateBiases.sizes() != upBiases.sizes() ||
        gateScales.sizes() != gateBiases.sizes() || gateWeight.size(0) != gateScales.size(0) ||
        gateWeight.size(1) != gateScales.size(1)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> routes = gatherRouteCount(x, expertIndices, topK);
    const std::int64_t n = gateWeight.size(1);
    const std::int64_t k = x.size(2);
    if (!routes || groupSize != 64 || bits != 8 || n % 8 != 0 || k <= 0 || k % 512 != 0 ||
        gateWeight.size(2) != k / 4 || gateScales.size(2) != k / 64) {
        return std::nullopt;
    }
    return AcceleratorKernelLaunch{"pelio_routed_moe_gather_affine8_swiglu",
                                   gatherTemplate(x, groupSize, bits, topK, *routes, n),
                                   {kLanes, n / 2, *routes},
                                   {kLanes, 4, 1}};
}

std::optional<at::Tensor> RoutedMoERouting::fusedGatherAffine8SwiGLU(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& gateBiases, const at::Tensor& upWeight, const at::Tensor& upScales,
    const at::Tensor& upBiases, const at::Tensor& expertIndices, std::int64_t topK, std::int64_t groupSize,
    std::int64_t bits) {
    if (!gatherAffine8SwiGLUPlan(x, gateWeight, gateScales, gateBiases, upWeight, upScales, upBiases,
                                 expertIndices, topK, groupSize, bits)) {
        return std::nullopt;
    }
    const at::Tensor rows = routeInputs(x, topK, expertIndices.numel());
    const auto project = [&](const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases) {
        return expertProduct(rows, weight, scales, biases, expertIndices, groupSize, bits,
                             QuantizationMode::affine);
    };
    return swiglu(project(gateWeight, gateScales, gateBiases), project(upWeight, upScales, upBiases));
}

std::optional<AcceleratorKernelLaunch> RoutedMoERouting::routedSharedDownResidualPlan(
    const at::Tensor& routedActivated, const at::Tensor& routedDownWeight, const at::Tensor& routedDownScales,
    const at::Tensor& indices, const at::Tensor& routerWeights, const at::Tensor& sharedActivated,
    const at::Tensor& sharedDownWeight, const at::Tensor& sharedDownScales, const at::Tensor& residual,
    Form form) {
    const std::int64_t wordsPerRow = kLagunaActivated / 8;
    const std::int64_t scalesPerRow = kLagunaActivated / kNVFP4GroupSize;
    const bool exact =
        hasLayout(routedActivated, at::kBFloat16, {kLagunaSlots, 1, kLagunaActivated}) &&
        hasLayout(routedDownWeight, at::kInt, {kLagunaExperts, kLagunaHidden, wordsPerRow}) &&
        hasLayout(routedDownScales, at::kByte, {kLagunaExperts, kLagunaHidden, scalesPerRow}) &&
        hasLayout(indices, at::kInt, {1, 1, kLagunaSlots}) &&
        hasLayout(routerWeights, at::kBFloat16, {1, 1, kLagunaSlots}) &&
        hasLayout(sharedActivated, at::kBFloat16, {1, 1, kLagunaActivated}) &&
        hasLayout(sharedDownWeight, at::kInt, {kLagunaHidden, wordsPerRow}) &&
        hasLayout(sharedDownScales, at::kByte, {kLagunaHidden, scalesPerRow}) &&
        hasLayout(residual, at::kBFloat16, {1, 1, kLagunaHidden});
    if (!supportsExpertAlignedNVFP4Metal() || !exact) {
        return std::nullopt;
    }
    // One threadgroup of nine SIMD groups (eight routed slots and the shared expert) per output row.
    const std::int64_t threadgroup = (kLagunaSlots + 1) * kLanes;
    return AcceleratorKernelLaunch{std::string(routedSharedDownResidualKernel(form)),
                                   {},
                                   {kLagunaHidden * threadgroup, 1, 1},
                                   {threadgroup, 1, 1}};
}

std::optional<at::Tensor> RoutedMoERouting::fusedLagunaXSRoutedSharedDownResidual(
    const at::Tensor& routedActivated, const at::Tensor& routedDownWeight, const at::Tensor& routedDownScales,
    const at::Tensor& indices, const at::Tensor& routerWeights, const at::Tensor& sharedActivated,
    const at::Tensor& sharedDownWeight, const at::Tensor& sharedDownScales, const at::Tensor& residual) {
    if (!routedSharedDownResidualPlan(routedActivated, routedDownWeight, routedDownScales, indices,
                                      routerWeights, sharedActivated, sharedDownWeight, sharedDownScales,
                                      residual, NVFP4KernelDecoding::configuredForm())) {
        return std::nullopt;
    }
    const at::Tensor down = expertProduct(routedActivated, routedDownWeight, routedDownScales, std::nullopt,
                                          indices, kNVFP4GroupSize, 4, QuantizationMode::nvfp4)
                                .reshape({kLagunaSlots, kLagunaHidden});
    const at::Tensor shared =
        quantizedMatmul(sharedActivated.reshape({1, kLagunaActivated}), sharedDownWeight, sharedDownScales,
                        std::nullopt, kNVFP4GroupSize, 4, QuantizationMode::nvfp4)
            .to(at::kBFloat16)
            .reshape({kLagunaHidden});
    const at::Tensor weights = routerWeights.reshape({kLagunaSlots});
    at::Tensor total = at::zeros({kLagunaHidden}, residual.options());
    for (std::int64_t slot = 0; slot < kLagunaSlots; ++slot) {
        total = down[slot] * weights[slot] + total;
    }
    const at::Tensor branch = total * kLagunaRoutedScale + shared;
    return (residual.reshape({kLagunaHidden}) + branch).reshape({1, 1, kLagunaHidden});
}

std::optional<AcceleratorKernelLaunch> RoutedMoERouting::invertPermutationPlan(const at::Tensor& order) {
    if (!isGPU() || order.dim() != 1 || order.numel() == 0 || order.scalar_type() != at::kInt) {
        return std::nullopt;
    }
    const std::int64_t count = order.numel();
    return AcceleratorKernelLaunch{"pelio_routed_moe_invert_permutation",
                                   {{"IndexT", DType::int32}, {"COUNT", count}},
                                   {count, 1, 1},
                                   {std::min(count, kPermutationThreadgroup), 1, 1}};
}

std::optional<at::Tensor> RoutedMoERouting::invertPermutation(const at::Tensor& order) {
    if (!invertPermutationPlan(order)) {
        return std::nullopt;
    }
    return inverted(order);
}

std::optional<std::vector<AcceleratorKernelLaunch>> RoutedMoERouting::stageRankedLagunaPrefillRoutePlan(
    const at::Tensor& x, const at::Tensor& flatIndices, const at::Tensor& order, std::int64_t topK) {
    if (!isGPU() || topK != kLagunaSlots ||
        !hasLayout(x, at::kBFloat16, {kLagunaPrefillTokens, kLagunaHidden}) ||
        !hasLayout(flatIndices, at::kInt, {kLagunaPrefillRoutes}) ||
        !hasLayout(order, at::kInt, {kLagunaPrefillRoutes})) {
        return std::nullopt;
    }
    // Each thread of the row copy moves 16 bytes, 8 bfloat16 values.
    const std::int64_t vectorsPerRow = kLagunaHidden / 8;
    return std::vector<AcceleratorKernelLaunch>{
        {"pelio_laguna_ranked_prefill_row_copy_bf16_512x8_v1",
         {},
         {vectorsPerRow, kLagunaPrefillRoutes, 1},
         {vectorsPerRow, 1, 1}},
        {"pelio_laguna_ranked_prefill_route_metadata_u32_4096_v1",
         {},
         {kLagunaPrefillRoutes, 1, 1},
         {kPermutationThreadgroup, 1, 1}},
    };
}

std::optional<RoutedMoERouting::StagedRoute> RoutedMoERouting::stageRankedLagunaPrefillRoute(
    const at::Tensor& x, const at::Tensor& flatIndices, const at::Tensor& order, std::int64_t topK) {
    if (!stageRankedLagunaPrefillRoutePlan(x, flatIndices, order, topK)) {
        return std::nullopt;
    }
    const at::Tensor routes = order.to(at::kLong);
    StagedRoute staged;
    staged.sortedInput = x.index_select(0, routes.div(kLagunaSlots, "floor"))
                             .reshape({kLagunaPrefillRoutes, 1, kLagunaHidden});
    staged.sortedIndices = flatIndices.index_select(0, routes);
    staged.inverseOrder = inverted(order);
    return staged;
}

std::optional<std::vector<AcceleratorKernelLaunch>> RoutedMoERouting::sortedNVFP4SwiGLUPlan(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& sortedExpertIndices,
    std::int64_t groupSize, std::int64_t bits, bool pairwiseScaleReuse) {
    if (upWeight.scalar_type() != at::kInt || upScales.scalar_type() != at::kByte ||
        gateWeight.sizes() != upWeight.sizes() || gateScales.sizes() != upScales.sizes()) {
        return std::nullopt;
    }
    const std::optional<SortedOperands> operands =
        sortedOperands(x, gateWeight, gateScales, sortedExpertIndices, groupSize, bits);
    if (!operands) {
        return std::nullopt;
    }
    return sortedLaunches(*operands, "pelio_routed_moe_sorted_nvfp4_swiglu", true, pairwiseScaleReuse);
}

std::optional<at::Tensor> RoutedMoERouting::fusedSortedNVFP4SwiGLU(
    const at::Tensor& x, const at::Tensor& gateWeight, const at::Tensor& gateScales,
    const at::Tensor& upWeight, const at::Tensor& upScales, const at::Tensor& sortedExpertIndices,
    std::int64_t groupSize, std::int64_t bits, bool pairwiseScaleReuse) {
    if (!sortedNVFP4SwiGLUPlan(x, gateWeight, gateScales, upWeight, upScales, sortedExpertIndices, groupSize,
                               bits, pairwiseScaleReuse)) {
        return std::nullopt;
    }
    return swiglu(sortedProduct(x, gateWeight, gateScales, sortedExpertIndices, pairwiseScaleReuse),
                  sortedProduct(x, upWeight, upScales, sortedExpertIndices, pairwiseScaleReuse));
}

std::optional<std::vector<AcceleratorKernelLaunch>> RoutedMoERouting::sortedNVFP4ProjectionPlan(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
    const at::Tensor& sortedExpertIndices, std::int64_t groupSize, std::int64_t bits,
    bool pairwiseScaleReuse) {
    const std::optional<SortedOperands> operands =
        sortedOperands(x, weight, scales, sortedExpertIndices, groupSize, bits);
    // The route count reaches the kernel as a 32-bit integer input.
    if (!operands || operands->routes >= (std::int64_t{1} << 31)) {
        return std::nullopt;
    }
    return sortedLaunches(*operands, "pelio_routed_moe_sorted_nvfp4_projection", false, pairwiseScaleReuse);
}

std::optional<at::Tensor> RoutedMoERouting::sortedNVFP4Projection(const at::Tensor& x,
                                                                  const at::Tensor& weight,
                                                                  const at::Tensor& scales,
                                                                  const at::Tensor& sortedExpertIndices,
                                                                  std::int64_t groupSize, std::int64_t bits,
                                                                  bool pairwiseScaleReuse) {
    if (!sortedNVFP4ProjectionPlan(x, weight, scales, sortedExpertIndices, groupSize, bits,
                                   pairwiseScaleReuse)) {
        return std::nullopt;
    }
    return sortedProduct(x, weight, scales, sortedExpertIndices, pairwiseScaleReuse);
}

at::Tensor RoutedMoERouting::pairwiseEffectiveScales(const at::Tensor& scales) {
    constexpr std::int64_t kWeightTileRows = 32;
    at::Tensor applied = scales.clone();
    applied.slice(-1, 1, c10::nullopt, 2).copy_(scales.slice(-1, 0, c10::nullopt, 2));
    // The odd thread of the first pair converts its own byte in the first row of every weight tile.
    applied.slice(-2, 0, c10::nullopt, kWeightTileRows)
        .select(-1, 1)
        .copy_(scales.slice(-2, 0, c10::nullopt, kWeightTileRows).select(-1, 1));
    return applied;
}

}  // namespace zandrel
