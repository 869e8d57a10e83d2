#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/MicroscalingQuantization.hpp"
#include "tensor/NVFP4KernelDecoding.hpp"
#include "tensor/QuantizedMatmul.hpp"
#include "tensor/RoutedMoERouting.hpp"
#include "tensor/SortedExpertTileSchedule.hpp"

namespace zandrel {
namespace {

using Form = NVFP4KernelDecoding::Form;
using Launches = std::vector<AcceleratorKernelLaunch>;

ComputeDeviceCapabilities gpu(std::string architecture = "applegpu_g16s", int osMajor = 26) {
    ComputeDeviceCapabilities device;
    device.defaultDeviceIsGPU = true;
    device.systemGPUAvailable = true;
    device.osMajorVersion = osMajor;
    device.gpuArchitectureName = std::move(architecture);
    return device;
}

// Plans read only shapes and types: broadcast views give any size without memory.
at::Tensor shaped(at::IntArrayRef shape, at::ScalarType type) {
    return at::zeros({1}, type).expand(shape);
}

float relativeError(const at::Tensor& actual, const at::Tensor& expected) {
    const at::Tensor wanted = expected.to(at::kFloat);
    return ((actual.to(at::kFloat) - wanted).norm() / wanted.norm()).item<float>();
}

struct Experts {
    at::Tensor weight;
    at::Tensor scales;
    at::Tensor biases;  // undefined for NVFP4
};

Experts randomExperts(std::int64_t experts, std::int64_t n, std::int64_t k, QuantizationMode mode,
                      at::ScalarType type = at::kBFloat16) {
    const at::Tensor dense = (at::randn({experts, n, k}) * 0.05).to(type);
    const QuantizedWeights q =
        mode == QuantizationMode::nvfp4 ? quantize(dense, 16, 4, mode) : quantize(dense, 64, 8);
    return {q.weight, q.scales, q.biases};
}

// One route's product through the plain reference path.
at::Tensor referenceRow(const at::Tensor& row, const Experts& experts, std::int64_t expert,
                        QuantizationMode mode) {
    const std::optional<at::Tensor> biases =
        experts.biases.defined() ? std::optional<at::Tensor>(experts.biases[expert]) : std::nullopt;
    const bool nvfp4 = mode == QuantizationMode::nvfp4;
    return quantizedMatmulReference(row.reshape({1, -1}), experts.weight[expert], experts.scales[expert],
                                    biases, nvfp4 ? 16 : 64, nvfp4 ? 4 : 8, mode)
        .to(row.scalar_type());
}

TEST(NVFP4KernelDecodingTest, BothFormsDecodeEveryScaleByteAndCode) {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const float expected = decodeE4M3(byte) * 16384.0F;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(NVFP4KernelDecoding::scale(byte, Form::reference)),
                  std::bit_cast<std::uint32_t>(expected))
            << value;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(NVFP4KernelDecoding::scale(byte, Form::fast)),
                  std::bit_cast<std::uint32_t>(expected))
            << value;
    }
    for (std::uint32_t code = 0; code < 16; ++code) {
        const float expected = decodeE2M1(static_cast<std::uint8_t>(code)) * 0x1p-14F;
        for (std::uint32_t position = 0; position < 16; ++position) {
            std::array<std::uint32_t, 2> words{};
            words[position / 8] = code << (4 * (position % 8));
            for (const Form form : {Form::reference, Form::fast}) {
                const std::array<float, 16> values = NVFP4KernelDecoding::codeValues(words, form);
                for (std::uint32_t other = 0; other < 16; ++other) {
                    EXPECT_EQ(values[other], other == position ? expected : 0.0F)
                        << "code " << code << " at " << position << ", value " << other;
                }
            }
        }
    }
}

TEST(NVFP4KernelDecodingTest, DotProductsAgreeAcrossFormsAndMatchTheDecodedValues) {
    at::manual_seed(3);
    const at::Tensor bytes = at::randint(0, 256, {64, 8}, at::kByte);
    const at::Tensor inputs = at::randn({64, 16});
    for (std::int64_t trial = 0; trial < 64; ++trial) {
        const std::uint8_t* codeBytes = bytes[trial].data_ptr<std::uint8_t>();
        std::array<float, 16> x{};
        std::copy_n(inputs[trial].data_ptr<float>(), 16, x.begin());
        const auto scaleByte = static_cast<std::uint8_t>(trial * 3 + 20);
        const float scale = NVFP4KernelDecoding::scale(scaleByte, Form::fast);
        const float fast = NVFP4KernelDecoding::qdot16(codeBytes, x, scale, Form::fast);
        EXPECT_EQ(fast, NVFP4KernelDecoding::qdot16(codeBytes, x, scale, Form::reference)) << trial;
        double expected = 0.0;
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t code = (codeBytes[i / 2] >> (4 * (i % 2))) & 0xF;
            expected += static_cast<double>(x[i]) * decodeE2M1(code) * decodeE4M3(scaleByte);
        }
        EXPECT_NEAR(fast, expected, 1e-4 * (1.0 + std::fabs(expected))) << trial;
    }
    EXPECT_EQ(NVFP4KernelDecoding::formFromEnvironment({}), Form::fast);
    EXPECT_EQ(NVFP4KernelDecoding::formFromEnvironment({{"ZANDREL_LAGUNA_NVFP4_QDOT_FAST", "Off"}}),
              Form::reference);
    EXPECT_EQ(NVFP4KernelDecoding::formFromEnvironment({{"ZANDREL_LAGUNA_NVFP4_QDOT_FAST", "maybe"}}),
              Form::fast);
}

TEST(RoutedMoERoutingTest, ExpertAlignedKernelsNeedANamedArchitecture) {
    struct Case {
        const char* label;
        ComputeDeviceCapabilities device;
        bool supported;
    };
    ComputeDeviceCapabilities notDefault = gpu();
    notDefault.defaultDeviceIsGPU = false;
    const Case cases[] = {
        {"host", ComputeDeviceCapabilities::host(), false},
        {"g16s", gpu("applegpu_g16s"), true},
        {"g17s on a later system", gpu("applegpu_g17s", 27), true},
        {"another architecture", gpu("applegpu_g15s"), false},
        {"an older system", gpu("applegpu_g16s", 25), false},
        {"GPU not the default device", notDefault, false},
    };
    for (const Case& c : cases) {
        ScopedComputeDeviceCapabilities scope(c.device);
        EXPECT_EQ(RoutedMoERouting::supportsExpertAlignedNVFP4Metal(), c.supported) << c.label;
    }
}

TEST(RoutedMoERoutingTest, SwiGLUGatesWithoutOverflow) {
    const at::Tensor gate = at::tensor({-100.0F, -1.0F, 0.5F, 100.0F});
    const at::Tensor up = at::tensor({3.0F, 2.0F, -1.0F, 1.0F});
    for (const at::ScalarType type : {at::kBFloat16, at::kHalf}) {
        const at::Tensor y = RoutedMoERouting::swiglu(gate.to(type), up.to(type));
        EXPECT_EQ(y.scalar_type(), type);
        EXPECT_TRUE(at::isfinite(y).all().item<bool>());
        const at::Tensor expected = gate * at::sigmoid(gate) * up;
        EXPECT_TRUE(at::allclose(y.to(at::kFloat), expected, 2e-2, 1e-3)) << y;
    }
    EXPECT_TRUE(at::equal(RoutedMoERouting::swiglu(gate.to(at::kBFloat16), up.to(at::kBFloat16)),
                          bfloat16SwiGLU(gate, up)));
}

TEST(RoutedMoERoutingTest, GatherPlansCheckShapesAndDescribeTheirLaunch) {
    const auto nvfp4 = [](std::int64_t tokens, std::int64_t n, std::int64_t k, std::int64_t topK,
                          std::int64_t rowsPerGroup, Form form = Form::fast) {
        return RoutedMoERouting::gatherNVFP4SwiGLUPlan(
            shaped({tokens, 1, k}, at::kBFloat16), shaped({4, n, k / 8}, at::kInt),
            shaped({4, n, k / 16}, at::kByte), shaped({4, n, k / 8}, at::kInt),
            shaped({4, n, k / 16}, at::kByte), shaped({tokens * topK}, at::kInt), topK, 16, 4, rowsPerGroup,
            form);
    };
    const auto affine8 = [](std::int64_t n, std::int64_t k, at::ScalarType tables = at::kHalf) {
        const at::Tensor table = shaped({4, n, k / 64}, tables);
        const at::Tensor weight = shaped({4, n, k / 4}, at::kInt);
        return RoutedMoERouting::gatherAffine8SwiGLUPlan(shaped({2, 1, k}, at::kHalf), weight, table, table,
                                                         weight, table, table, shaped({4}, at::kInt), 2, 64,
                                                         8);
    };
    ScopedComputeDeviceCapabilities scope(gpu());
    EXPECT_FALSE(nvfp4(1, 64, 2880, 8, 4));
    EXPECT_FALSE(nvfp4(1, 64, 512, 8, 3));
    EXPECT_FALSE(nvfp4(1, 2052, 512, 8, 4));
    EXPECT_FALSE(nvfp4(1, 64, 512, 0, 4));
    EXPECT_FALSE(affine8(64, 2880));
    EXPECT_FALSE(affine8(60, 512));
    EXPECT_FALSE(affine8(64, 512, at::kBFloat16));

    const auto expectedTemplate = [](DType type, std::int64_t group, std::int64_t bits, std::int64_t topK,
                                     std::int64_t routes, std::int64_t n, std::int64_t k) {
        return std::vector<KernelTemplateArgument>{
            {"DataT", type},         {"GROUP_SIZE", group},    {"BITS", bits},         {"TOP_K", topK},
            {"ROUTE_COUNT", routes}, {"OUTPUT_DIMENSIONS", n}, {"INPUT_DIMENSIONS", k}};
    };
    std::vector<KernelTemplateArgument> withR = expectedTemplate(DType::bfloat16, 16, 4, 8, 16, 2056, 1024);
    withR.push_back({"RESULTS_PER_SIMDGROUP", std::int64_t{2}});
    EXPECT_EQ(
        nvfp4(2, 2056, 1024, 8, 2, Form::reference),
        (AcceleratorKernelLaunch{"pelio_routed_moe_gather_nvfp4_swiglu", withR, {32, 2056, 16}, {32, 4, 1}}));
    EXPECT_EQ(nvfp4(2, 2056, 1024, 8, 2, Form::fast)->kernel, "pelio_routed_moe_gather_nvfp4_swiglu_qf_v1");
    EXPECT_EQ(affine8(64, 512),
              (AcceleratorKernelLaunch{"pelio_routed_moe_gather_affine8_swiglu",
                                       expectedTemplate(DType::float16, 64, 8, 2, 4, 64, 512),
                                       {32, 32, 4},
                                       {32, 4, 1}}));

    ScopedComputeDeviceCapabilities host(ComputeDeviceCapabilities::host());
    EXPECT_FALSE(nvfp4(2, 2056, 1024, 8, 2));
    EXPECT_FALSE(affine8(64, 512));
}

TEST(RoutedMoERoutingTest, GatheredSwiGLUMatchesTheReferenceRouteByRoute) {
    at::manual_seed(11);
    ScopedComputeDeviceCapabilities scope(gpu());
    const std::int64_t topK = 3;
    const at::Tensor x = at::randn({2, 1, 512}).to(at::kBFloat16);
    const at::Tensor indices = at::tensor({2, 2, 2, 0, 3, 1}, at::kInt);
    struct Case {
        QuantizationMode mode;
        at::ScalarType type;
    };
    for (const Case c :
         {Case{QuantizationMode::nvfp4, at::kBFloat16}, Case{QuantizationMode::affine, at::kHalf}}) {
        const at::Tensor input = x.to(c.type);
        const Experts gate = randomExperts(4, 16, 512, c.mode, c.type);
        const Experts up = randomExperts(4, 16, 512, c.mode, c.type);
        const std::optional<at::Tensor> y =
            c.mode == QuantizationMode::nvfp4
                ? RoutedMoERouting::fusedGatherNVFP4SwiGLU(input, gate.weight, gate.scales, up.weight,
                                                           up.scales, indices, topK, 16, 4)
                : RoutedMoERouting::fusedGatherAffine8SwiGLU(input, gate.weight, gate.scales, gate.biases,
                                                             up.weight, up.scales, up.biases, indices, topK,
                                                             64, 8);
        ASSERT_TRUE(y.has_value());
        ASSERT_EQ(y->sizes(), at::IntArrayRef({6, 1, 16}));
        EXPECT_EQ(y->scalar_type(), c.type);
        // Routes 0 to 2 share token 0 and expert 2.
        EXPECT_TRUE(at::equal((*y)[0], (*y)[2]));
        for (std::int64_t route = 0; route < 6; ++route) {
            const at::Tensor row = input[route / topK][0];
            const std::int64_t expert = indices[route].item<std::int64_t>();
            const at::Tensor expected = RoutedMoERouting::swiglu(referenceRow(row, gate, expert, c.mode),
                                                                 referenceRow(row, up, expert, c.mode));
            EXPECT_LT(relativeError((*y)[route], expected), 2e-2F) << route;
        }
    }
}

TEST(RoutedMoERoutingTest, RoutedSharedDownResidualTakesOnlyItsShapes) {
    const auto plan = [](at::ScalarType routerType, Form form) {
        return RoutedMoERouting::routedSharedDownResidualPlan(
            shaped({8, 1, 512}, at::kBFloat16), shaped({256, 2048, 64}, at::kInt),
            shaped({256, 2048, 32}, at::kByte), shaped({1, 1, 8}, at::kInt), shaped({1, 1, 8}, routerType),
            shaped({1, 1, 512}, at::kBFloat16), shaped({2048, 64}, at::kInt), shaped({2048, 32}, at::kByte),
            shaped({1, 1, 2048}, at::kBFloat16), form);
    };
    {
        ScopedComputeDeviceCapabilities scope(gpu("applegpu_g17s"));
        EXPECT_EQ(plan(at::kBFloat16, Form::fast),
                  (AcceleratorKernelLaunch{"pelio_laguna_xs_routed_shared_nvfp4_down_residual_bf16_r1_qf_v1",
                                           {},
                                           {589824, 1, 1},
                                           {288, 1, 1}}));
        EXPECT_EQ(plan(at::kBFloat16, Form::reference)->kernel,
                  "pelio_laguna_xs_routed_shared_nvfp4_down_residual_bf16_r1_v1");
        EXPECT_FALSE(plan(at::kFloat, Form::fast));
    }
    ScopedComputeDeviceCapabilities scope(gpu("applegpu_g14s"));
    EXPECT_FALSE(plan(at::kBFloat16, Form::fast));
}

TEST(RoutedMoERoutingTest, RoutedSharedDownResidualSumsSlotsScaledOverTheResidual) {
    at::manual_seed(5);
    ScopedComputeDeviceCapabilities scope(gpu());
    const at::Tensor slotsExperts = at::tensor({7, 200, 3, 7, 255, 0, 64, 128}, at::kInt);
    const Experts chosen = randomExperts(8, 2048, 512, QuantizationMode::nvfp4);
    at::Tensor routedWeight = at::zeros({256, 2048, 64}, at::kInt);
    at::Tensor routedScales = at::zeros({256, 2048, 32}, at::kByte);
    // Expert 7 appears twice; its second copy wins, and both slots then read the same weights.
    for (std::int64_t slot = 0; slot < 8; ++slot) {
        const std::int64_t expert = slotsExperts[slot].item<std::int64_t>();
        routedWeight[expert].copy_(chosen.weight[slot]);
        routedScales[expert].copy_(chosen.scales[slot]);
    }
    const Experts shared = randomExperts(1, 2048, 512, QuantizationMode::nvfp4);
    const at::Tensor activated = at::randn({8, 1, 512}).to(at::kBFloat16);
    const at::Tensor sharedActivated = at::randn({1, 1, 512}).to(at::kBFloat16);
    const at::Tensor routerWeights = at::softmax(at::randn({1, 1, 8}), -1).to(at::kBFloat16);
    const at::Tensor residual = at::randn({1, 1, 2048}).to(at::kBFloat16);
    const auto y = RoutedMoERouting::fusedLagunaXSRoutedSharedDownResidual(
        activated, routedWeight, routedScales, slotsExperts.reshape({1, 1, 8}), routerWeights,
        sharedActivated, shared.weight[0], shared.scales[0], residual);
    ASSERT_TRUE(y.has_value());
    ASSERT_EQ(y->sizes(), at::IntArrayRef({1, 1, 2048}));
    EXPECT_EQ(y->scalar_type(), at::kBFloat16);

    const Experts table{routedWeight, routedScales, at::Tensor()};
    at::Tensor expected = at::zeros({2048});
    for (std::int64_t slot = 0; slot < 8; ++slot) {
        const at::Tensor down = referenceRow(activated[slot], table, slotsExperts[slot].item<std::int64_t>(),
                                             QuantizationMode::nvfp4);
        expected += down.reshape({2048}).to(at::kFloat) * routerWeights.reshape({8})[slot].item<float>();
    }
    expected =
        expected * 2.5 +
        referenceRow(sharedActivated, shared, 0, QuantizationMode::nvfp4).reshape({2048}).to(at::kFloat) +
        residual.reshape({2048}).to(at::kFloat);
    EXPECT_LT(relativeError(y->reshape({2048}), expected), 2e-2F);
}

TEST(RoutedMoERoutingTest, TileScheduleCutsEachExpertIntoTilesOfSixteen) {
    EXPECT_EQ(SortedExpertTileSchedule::tileCount(300, 8), 26);
    EXPECT_EQ(SortedExpertTileSchedule::tileCount(64, 256), 64 + 4 - 1);
    EXPECT_EQ(SortedExpertTileSchedule::tileCount(0, 8), 0);

    const std::vector<std::int64_t> perExpert = {17, 0, 40, 3, 100, 60, 50, 30};
    std::vector<std::int64_t> experts;
    for (std::size_t expert = 0; expert < perExpert.size(); ++expert) {
        experts.insert(experts.end(), static_cast<std::size_t>(perExpert[expert]),
                       static_cast<std::int64_t>(expert));
    }
    ASSERT_EQ(experts.size(), 300U);
    const SortedExpertTileSchedule schedule = SortedExpertTileSchedule::make(experts, 8);
    ASSERT_EQ(schedule.tileStarts.size(), 26U);
    // Expert 0: 17 routes in two tiles; expert 1 has none; expert 2 starts at route 17.
    EXPECT_EQ(std::vector<std::int64_t>(schedule.tileStarts.begin(), schedule.tileStarts.begin() + 5),
              (std::vector<std::int64_t>{0, 16, 17, 33, 49}));
    EXPECT_EQ(std::vector<std::int64_t>(schedule.tileRows.begin(), schedule.tileRows.begin() + 5),
              (std::vector<std::int64_t>{16, 1, 16, 16, 8}));
    EXPECT_EQ(std::vector<std::int64_t>(schedule.tileExperts.begin(), schedule.tileExperts.begin() + 5),
              (std::vector<std::int64_t>{0, 0, 2, 2, 2}));
    std::int64_t covered = 0;
    for (std::size_t tile = 0; tile < 23; ++tile) {
        EXPECT_EQ(schedule.tileStarts[tile], covered) << tile;
        EXPECT_EQ(experts[static_cast<std::size_t>(covered)], schedule.tileExperts[tile]) << tile;
        covered += schedule.tileRows[tile];
    }
    EXPECT_EQ(covered, 300);
    for (std::size_t tile = 23; tile < 26; ++tile) {
        EXPECT_EQ(schedule.tileStarts[tile], 300) << tile;
        EXPECT_EQ(schedule.tileRows[tile], 0) << tile;
        EXPECT_EQ(schedule.tileExperts[tile], 0) << tile;
    }
}

TEST(RoutedMoERoutingTest, PermutationsInvertAndPrefillRoutesStage) {
    at::manual_seed(13);
    ScopedComputeDeviceCapabilities scope(gpu());
    const at::Tensor order = at::randperm(300, at::kLong).to(at::kInt);
    EXPECT_EQ(RoutedMoERouting::invertPermutationPlan(order),
              (AcceleratorKernelLaunch{"pelio_routed_moe_invert_permutation",
                                       {{"IndexT", DType::int32}, {"COUNT", std::int64_t{300}}},
                                       {300, 1, 1},
                                       {256, 1, 1}}));
    EXPECT_EQ(RoutedMoERouting::invertPermutationPlan(order.narrow(0, 0, 10))->threadgroup[0], 10);
    const auto inverse = RoutedMoERouting::invertPermutation(order);
    ASSERT_TRUE(inverse.has_value());
    EXPECT_TRUE(at::equal(inverse->index_select(0, order.to(at::kLong)), at::arange(300, at::kInt)));
    EXPECT_FALSE(RoutedMoERouting::invertPermutation(order.reshape({30, 10})));
    EXPECT_FALSE(RoutedMoERouting::invertPermutation(order.to(at::kLong)));
    EXPECT_FALSE(RoutedMoERouting::invertPermutation(at::empty({0}, at::kInt)));

    const at::Tensor x = at::randn({512, 2048}).to(at::kBFloat16);
    const at::Tensor routes = at::randperm(4096, at::kLong).to(at::kInt);
    const at::Tensor flat = at::randint(0, 256, {4096}, at::kInt);
    EXPECT_FALSE(RoutedMoERouting::stageRankedLagunaPrefillRoute(x.narrow(0, 0, 511), flat, routes, 8));
    EXPECT_FALSE(RoutedMoERouting::stageRankedLagunaPrefillRoute(x, flat, routes, 4));
    EXPECT_EQ(
        RoutedMoERouting::stageRankedLagunaPrefillRoutePlan(x, flat, routes, 8),
        (Launches{
            {"pelio_laguna_ranked_prefill_row_copy_bf16_512x8_v1", {}, {256, 4096, 1}, {256, 1, 1}},
            {"pelio_laguna_ranked_prefill_route_metadata_u32_4096_v1", {}, {4096, 1, 1}, {256, 1, 1}}}));
    const auto staged = RoutedMoERouting::stageRankedLagunaPrefillRoute(x, flat, routes, 8);
    ASSERT_TRUE(staged.has_value());
    ASSERT_EQ(staged->sortedInput.sizes(), at::IntArrayRef({4096, 1, 2048}));
    const at::Tensor source = routes.to(at::kLong);
    EXPECT_TRUE(
        at::equal(staged->sortedInput.reshape({4096, 2048}), x.index_select(0, source.div(8, "floor"))));
    EXPECT_TRUE(at::equal(staged->sortedIndices, flat.index_select(0, source)));
    EXPECT_TRUE(at::equal(staged->inverseOrder.index_select(0, source), at::arange(4096, at::kInt)));

    ScopedComputeDeviceCapabilities host(ComputeDeviceCapabilities::host());
    EXPECT_FALSE(RoutedMoERouting::invertPermutation(order));
    EXPECT_FALSE(RoutedMoERouting::stageRankedLagunaPrefillRoute(x, flat, routes, 8));
}

TEST(RoutedMoERoutingTest, SortedPlansNeedSixtyFourRoutesAndScheduleTiles) {
    const auto swiglu = [](std::int64_t routes, bool pairwise) {
        const at::Tensor weight = shaped({8, 128, 32}, at::kInt);
        const at::Tensor scales = shaped({8, 128, 16}, at::kByte);
        return RoutedMoERouting::sortedNVFP4SwiGLUPlan(shaped({routes, 1, 256}, at::kBFloat16), weight,
                                                       scales, weight, scales, shaped({routes}, at::kInt), 16,
                                                       4, pairwise);
    };
    const auto projection = [](std::int64_t routes, std::int64_t experts) {
        return RoutedMoERouting::sortedNVFP4ProjectionPlan(
            shaped({routes, 1, 256}, at::kBFloat16), shaped({experts, 128, 32}, at::kInt),
            shaped({experts, 128, 16}, at::kByte), shaped({routes}, at::kInt), 16, 4, false);
    };
    ScopedComputeDeviceCapabilities scope(gpu());
    EXPECT_FALSE(swiglu(63, false));
    EXPECT_FALSE(projection(63, 8));
    EXPECT_FALSE(projection(64, 257));
    const AcceleratorKernelLaunch schedule{"pelio_routed_moe_sorted_expert_tile_schedule",
                                           {{"IndexT", DType::int32},
                                            {"ROUTE_COUNT", std::int64_t{300}},
                                            {"EXPERT_COUNT", std::int64_t{8}},
                                            {"TILE_COUNT", std::int64_t{26}}},
                                           {8, 1, 1},
                                           {8, 1, 1}};
    EXPECT_EQ(swiglu(300, true), (Launches{schedule,
                                           {"pelio_routed_moe_sorted_nvfp4_swiglu",
                                            {{"DataT", DType::bfloat16},
                                             {"ROUTE_COUNT", std::int64_t{300}},
                                             {"OUTPUT_DIMENSIONS", std::int64_t{128}},
                                             {"INPUT_DIMENSIONS", std::int64_t{256}},
                                             {"PAIRWISE_SCALE_REUSE", true}},
                                            {128, 52, 1},
                                            {32, 2, 1}}}));
    EXPECT_EQ(projection(300, 8), (Launches{schedule,
                                            {"pelio_routed_moe_sorted_nvfp4_projection",
                                             {{"DataT", DType::bfloat16},
                                              {"OUTPUT_DIMENSIONS", std::int64_t{128}},
                                              {"INPUT_DIMENSIONS", std::int64_t{256}},
                                              {"PAIRWISE_SCALE_REUSE", false}},
                                             {128, 52, 1},
                                             {32, 2, 1}}}));
    EXPECT_TRUE(swiglu(64, false));

    ScopedComputeDeviceCapabilities other(gpu("applegpu_g15s"));
    EXPECT_FALSE(swiglu(300, false));
}

TEST(RoutedMoERoutingTest, SortedProductsMatchTheReferenceAndPairwiseReuse) {
    at::manual_seed(17);
    ScopedComputeDeviceCapabilities scope(gpu());
    const std::int64_t routes = 64;
    const at::Tensor x = at::randn({routes, 1, 128}).to(at::kBFloat16);
    const at::Tensor experts = std::get<0>(at::sort(at::randint(0, 4, {routes}, at::kLong))).to(at::kInt);
    Experts gate = randomExperts(4, 64, 128, QuantizationMode::nvfp4);
    Experts up = randomExperts(4, 64, 128, QuantizationMode::nvfp4);

    const auto projected =
        RoutedMoERouting::sortedNVFP4Projection(x, gate.weight, gate.scales, experts, 16, 4);
    const auto activated = RoutedMoERouting::fusedSortedNVFP4SwiGLU(x, gate.weight, gate.scales, up.weight,
                                                                    up.scales, experts, 16, 4);
    ASSERT_TRUE(projected.has_value());
    ASSERT_TRUE(activated.has_value());
    ASSERT_EQ(activated->sizes(), at::IntArrayRef({routes, 1, 64}));
    for (const std::int64_t route : {0, 17, 40, 63}) {
        const std::int64_t expert = experts[route].item<std::int64_t>();
        const at::Tensor g = referenceRow(x[route], gate, expert, QuantizationMode::nvfp4);
        const at::Tensor u = referenceRow(x[route], up, expert, QuantizationMode::nvfp4);
        EXPECT_LT(relativeError((*projected)[route], g), 1e-2F) << route;
        EXPECT_LT(relativeError((*activated)[route], RoutedMoERouting::swiglu(g, u)), 2e-2F) << route;
    }

    const at::Tensor applied = RoutedMoERouting::pairwiseEffectiveScales(gate.scales);
    EXPECT_TRUE(at::equal(applied.slice(-1, 0, c10::nullopt, 2), gate.scales.slice(-1, 0, c10::nullopt, 2)));
    EXPECT_TRUE(at::equal(applied[2][5][3], gate.scales[2][5][2]));
    EXPECT_TRUE(at::equal(applied[2][33][1], gate.scales[2][33][0]));
    EXPECT_TRUE(at::equal(applied[2][32][1], gate.scales[2][32][1]));
    EXPECT_TRUE(at::equal(applied[2][32][3], gate.scales[2][32][2]));

    // Weights whose odd groups repeat the even groups' bytes give the same product either way.
    gate.scales.slice(-1, 1, c10::nullopt, 2).copy_(gate.scales.slice(-1, 0, c10::nullopt, 2));
    EXPECT_TRUE(
        at::equal(*RoutedMoERouting::sortedNVFP4Projection(x, gate.weight, gate.scales, experts, 16, 4, true),
                  *RoutedMoERouting::sortedNVFP4Projection(x, gate.weight, gate.scales, experts, 16, 4)));
}

}  // namespace
}  // namespace zandrel
