#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/PackedAffineQ4Prefill.hpp"
#include "tensor/QuantizedMatmul.hpp"
#include "tensor/QuantizedVerificationContext.hpp"
#include "tensor/SmallBatchAffineGatherQMV.hpp"
#include "tensor/SmallBatchAffineQ8.hpp"
#include "tensor/SmallBatchAffineQMV.hpp"

namespace zandrel {
namespace {

using Engine = PackedAffineQ4Prefill::Engine;
using Grouping = SmallBatchAffineQMV::EightRowGrouping;
using SmallKernel = SmallBatchAffineQMV::Kernel;

ComputeDeviceCapabilities gpu(bool m5) {
    ComputeDeviceCapabilities device;
    device.defaultDeviceIsGPU = true;
    device.systemGPUAvailable = true;
    device.supportsApple10Family = m5;
    device.osMajorVersion = 26;
    return device;
}

// Plans read only shapes and types: broadcast views give any size without memory.
at::Tensor shaped(std::initializer_list<std::int64_t> shape, at::ScalarType type) {
    return at::zeros({1}, type).expand(shape);
}

struct AffineOperands {
    at::Tensor weight;
    at::Tensor scales;
    at::Tensor biases;
};

AffineOperands shapedAffine(std::int64_t n, std::int64_t k) {
    return {shaped({n, k / 8}, at::kInt), shaped({n, k / 64}, at::kBFloat16),
            shaped({n, k / 64}, at::kBFloat16)};
}

AffineOperands randomAffine(std::int64_t n, std::int64_t k) {
    const QuantizedWeights q = quantize((at::randn({n, k}) * 0.05).to(at::kBFloat16), 64, 4);
    return {q.weight, q.scales, q.biases};
}

float relativeError(const at::Tensor& actual, const at::Tensor& expected) {
    const at::Tensor wanted = expected.to(at::kFloat);
    return ((actual.to(at::kFloat) - wanted).norm() / wanted.norm()).item<float>();
}

TEST(PackedAffineQ4PrefillTest, PlanFollowsDeviceTypesShapesAndEngine) {
    const auto plan = [](const ComputeDeviceCapabilities& device, const at::Tensor& x,
                         const AffineOperands& w, Engine engine, std::int64_t tileM = 64,
                         std::int64_t tileN = 64) {
        ScopedComputeDeviceCapabilities scope(device);
        return PackedAffineQ4Prefill::plan(x, w.weight, w.scales, w.biases, engine, tileM, tileN);
    };
    const at::Tensor x = shaped({100, 128}, at::kBFloat16);
    const AffineOperands w = shapedAffine(1024, 128);
    AffineOperands threeDimensional = w;
    threeDimensional.weight = shaped({1, 1024, 16}, at::kInt);
    struct Refusal {
        const char* label;
        std::optional<PackedAffineQ4Prefill::Plan> plan;
    };
    const Refusal refusals[] = {
        {"host", plan(ComputeDeviceCapabilities::host(), x, w, Engine::simd)},
        {"float16", plan(gpu(true), shaped({100, 128}, at::kHalf), w, Engine::simd)},
        {"weight of three dimensions", plan(gpu(true), x, threeDimensional, Engine::simd)},
        {"K = 5100",
         plan(gpu(true), shaped({100, 5100}, at::kBFloat16), shapedAffine(1024, 5100), Engine::simd)},
        {"one-dimensional x", plan(gpu(true), shaped({128}, at::kBFloat16), w, Engine::simd)},
        {"tensor without M5", plan(gpu(false), x, w, Engine::tensor)},
        {"wide tensor without M5", plan(gpu(false), x, w, Engine::wideTensor)},
        {"tile 48", plan(gpu(true), x, w, Engine::simd, 48, 64)},
        {"repaired N = 8192", plan(gpu(true), shaped({100, 5120}, at::kBFloat16), shapedAffine(8192, 5120),
                                   Engine::repairedTensor)},
        {"repaired tiles of 32", plan(gpu(true), shaped({100, 5120}, at::kBFloat16),
                                      shapedAffine(16384, 5120), Engine::repairedTensor, 32, 64)},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(refusal.plan.has_value()) << refusal.label;
    }

    const auto tile = [](std::int64_t bm, std::int64_t bn, std::int64_t step) {
        return std::vector<KernelTemplateArgument>{{"BM", bm}, {"BN", bn}, {"Step", step}};
    };
    struct Case {
        const char* label;
        std::optional<PackedAffineQ4Prefill::Plan> plan;
        std::int64_t paddedRows;
        AcceleratorKernelLaunch launch;
    };
    const Case cases[] = {
        {"simd on any GPU",
         plan(gpu(false), x, w, Engine::simd),
         100,
         {"pelio_packed_q4_prefill_simd_v3", tile(64, 64, 32), {16 * 128, 2, 1}, {128, 1, 1}}},
        {"tensor pads to the tile",
         plan(gpu(true), x, w, Engine::tensor),
         128,
         {"pelio_packed_q4_prefill_tensor_v1", tile(64, 64, 32), {16 * 128, 2, 1}, {128, 1, 1}}},
        {"wide tensor",
         plan(gpu(true), x, w, Engine::wideTensor, 32, 32),
         128,
         {"pelio_packed_q4_prefill_tensor_v1", tile(32, 32, 64), {32 * 128, 4, 1}, {128, 1, 1}}},
        {"simd with a partial column tile",
         plan(gpu(true), x, shapedAffine(1000, 128), Engine::simd, 32, 64),
         100,
         {"pelio_packed_q4_prefill_simd_v3", tile(32, 64, 32), {16 * 128, 4, 1}, {128, 1, 1}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.plan.has_value()) << c.label;
        EXPECT_EQ(c.plan->rows, 100) << c.label;
        EXPECT_EQ(c.plan->paddedRows, c.paddedRows) << c.label;
        ASSERT_EQ(c.plan->launches.size(), 1U) << c.label;
        EXPECT_EQ(c.plan->launches[0], c.launch) << c.label;
    }

    const auto repaired = plan(gpu(true), shaped({1, 100, 5120}, at::kBFloat16), shapedAffine(16384, 5120),
                               Engine::repairedTensor);
    ASSERT_TRUE(repaired.has_value());
    EXPECT_EQ(repaired->paddedRows, 128);
    const std::vector<AcceleratorKernelLaunch> expected = {
        {"pelio_gdn_prefill_rounding", tile(64, 64, 64), {32768, 2, 1}, {128, 1, 1}},
        {"pelio_gdn_prefill_repair", {}, {2048, 16, 1}, {32, 1, 1}},
    };
    EXPECT_EQ(repaired->launches, expected);
}

TEST(PackedAffineQ4PrefillTest, PaddedEnginesReturnExactlyTheRequestedRows) {
    at::manual_seed(31);
    const AffineOperands w = randomAffine(96, 256);
    const at::Tensor x = at::randn({2, 50, 256}).to(at::kBFloat16);
    const at::Tensor reference = quantizedMatmulReference(x, w.weight, w.scales, w.biases, 64, 4);
    ScopedComputeDeviceCapabilities scope(gpu(true));
    for (const Engine engine : {Engine::simd, Engine::tensor, Engine::wideTensor}) {
        const auto y = PackedAffineQ4Prefill::matmul(x, w.weight, w.scales, w.biases, engine, 64, 32);
        ASSERT_TRUE(y.has_value());
        EXPECT_EQ(y->sizes(), at::IntArrayRef({2, 50, 96}));
        EXPECT_EQ(y->scalar_type(), at::kBFloat16);
        EXPECT_LT(relativeError(*y, reference), 1e-2F);
    }
}

TEST(PackedAffineQ4PrefillTest, RoundingRecordsFlagOutputsNearABFloat16Midpoint) {
    const float midpoint = 1.0F + 0x1p-8F;  // halfway between bfloat16 1.0 and 1.0078125
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        float value;
        float peak;
        std::uint32_t record;
    };
    const Case cases[] = {
        {"a bfloat16 value", 1.0F, 1.0F, 0x3F80U},
        {"the midpoint, tie to even", midpoint, 1.0F, 0x13F80U},
        {"negative midpoint", -midpoint, 1.0F, 0x1BF80U},
        {"within peak / 2^17", midpoint + 0x1p-18F, 1.0F, 0x13F81U},
        {"beyond peak / 2^17", midpoint + 0x1p-16F, 1.0F, 0x3F81U},
        {"a larger peak widens the band", midpoint + 0x1p-16F, 4.0F, 0x13F81U},
        {"infinity", infinity, 0.0F, 0x17F80U},
        {"negative infinity", -infinity, 0.0F, 0x1FF80U},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackedAffineQ4Prefill::roundingRecord(c.value, c.peak), c.record) << c.label;
        EXPECT_EQ(PackedAffineQ4Prefill::roundingNeedsRepair(c.value, c.peak), (c.record & 0x10000U) != 0)
            << c.label;
    }
    EXPECT_TRUE(PackedAffineQ4Prefill::roundingNeedsRepair(std::numeric_limits<float>::quiet_NaN(), 1.0F));
}

TEST(PackedAffineQ4PrefillTest, RepairBlocksRecomputeFlaggedColumnsInBatchesOfEight) {
    const at::Tensor clean = at::full({8, 256}, 0x3F80, at::kInt);
    EXPECT_EQ(PackedAffineQ4Prefill::repairBlock(clean), PackedAffineQ4Prefill::RepairBlock{});

    std::vector<std::int64_t> every(256);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(PackedAffineQ4Prefill::repairBlock(at::bitwise_or(clean, 0x10000)),
              (PackedAffineQ4Prefill::RepairBlock{every, 32}));

    at::Tensor some = clean.clone();
    const std::vector<std::pair<int, int>> flagged = {{5, 200}, {0, 3}, {7, 3}, {2, 9}};
    for (const auto& [row, column] : flagged) {
        some[row][column] = 0x10000 | 0x3F80;
    }
    EXPECT_EQ(PackedAffineQ4Prefill::repairBlock(some), (PackedAffineQ4Prefill::RepairBlock{{3, 9, 200}, 1}));
}

TEST(SmallBatchAffineQMVTest, SettingsParseAsWritten) {
    using Q = SmallBatchAffineQMV;
    EXPECT_EQ(Q::parseShapes("  48x2560,320x10240\n"), (std::set<std::string>{"48x2560", "320x10240"}));
    EXPECT_EQ(Q::parseShapes("48x2560, 320x10240"), (std::set<std::string>{"48x2560", " 320x10240"}));
    EXPECT_EQ(Q::parseShapes("a,,b,"), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(Q::parseShapes(",,"), std::set<std::string>{});
    EXPECT_EQ(Q::parseShapes(" \n"), std::nullopt);

    const std::pair<std::optional<std::string_view>, Grouping> groupings[] = {
        {"4", Grouping::fourRows},   {"+2", Grouping::twoRows},   {"1", Grouping::oneRow},
        {"0", Grouping::ungrouped},  {"3", Grouping::ungrouped},  {"-4", Grouping::ungrouped},
        {" 4", Grouping::ungrouped}, {"4x", Grouping::ungrouped}, {std::nullopt, Grouping::ungrouped},
    };
    for (const auto& [text, grouping] : groupings) {
        EXPECT_EQ(Q::parseHeadGrouping(text), grouping) << text.value_or("unset");
    }

    const Q::Configuration defaults = Q::Configuration::fromEnvironment({});
    EXPECT_TRUE(defaults.enabled);
    EXPECT_FALSE(defaults.shapes.has_value());
    EXPECT_EQ(defaults.headGrouping, Grouping::ungrouped);
    const Q::Configuration set =
        Q::Configuration::fromEnvironment({{"ZANDREL_Q38_EXACT_WIDE_Q4", " OFF "},
                                           {"ZANDREL_Q38_EXACT_WIDE_Q4_SHAPES", "12x64"},
                                           {"ZANDREL_Q38_EXACT_Q4_HEAD_OUTPUT_ROWS", "2"}});
    EXPECT_FALSE(set.enabled);
    EXPECT_EQ(set.shapes, std::set<std::string>{"12x64"});
    EXPECT_EQ(set.headGrouping, Grouping::twoRows);
}

TEST(SmallBatchAffineQMVTest, InputGroupsNeverLeaveASingleRow) {
    for (std::int64_t rows = 2; rows <= 32; ++rows) {
        const std::int64_t group = SmallBatchAffineQMV::inputsPerGroup(rows);
        EXPECT_GE(group, 2) << rows;
        EXPECT_LE(group, 5) << rows;
        EXPECT_NE(rows % group, 1) << rows;
    }
    EXPECT_EQ(SmallBatchAffineQMV::inputsPerGroup(6), 3);
    EXPECT_EQ(SmallBatchAffineQMV::inputsPerGroup(29), 3);
    EXPECT_EQ(SmallBatchAffineQMV::inputsPerGroup(1), 0);
    EXPECT_EQ(SmallBatchAffineQMV::inputsPerGroup(33), 0);
}

TEST(SmallBatchAffineQMVTest, PlanFollowsRowsShapesSettingsAndGrouping) {
    using Config = SmallBatchAffineQMV::Configuration;
    const Config defaults;
    Config fourRowHead;
    fourRowHead.headGrouping = Grouping::fourRows;
    Config replaced;
    replaced.shapes = SmallBatchAffineQMV::parseShapes("17408x5120, 48x2560");
    Config disabled;
    disabled.enabled = false;
    const auto launch = [](std::string_view kernel, std::vector<KernelTemplateArgument> arguments,
                           std::int64_t gridX, std::int64_t gridY) {
        return AcceleratorKernelLaunch{
            std::string(kernel), std::move(arguments), {gridX, gridY, 1}, {32, 2, 1}};
    };
    struct Case {
        const char* label;
        ComputeDeviceCapabilities device;
        std::vector<std::int64_t> x;
        std::int64_t n;
        Config configuration;
        std::int64_t verificationRows;
        std::optional<Grouping> grouping;
        std::optional<SmallBatchAffineQMV::Plan> expected;
    };
    const auto plan = [&](SmallKernel kernel, std::int64_t rows, std::optional<AcceleratorKernelLaunch> l) {
        return std::optional(SmallBatchAffineQMV::Plan{kernel, rows, std::move(l)});
    };
    const Case cases[] = {
        {"host", ComputeDeviceCapabilities::host(), {4, 2560}, 2560, defaults, 8, {}, std::nullopt},
        {"switched off", gpu(false), {4, 2560}, 2560, disabled, 8, {}, std::nullopt},
        {"one row", gpu(false), {1, 2560}, 2560, defaults, 8, {}, std::nullopt},
        {"33 rows", gpu(false), {33, 2560}, 2560, defaults, 8, {}, std::nullopt},
        {"9 rows need no shape",
         gpu(false),
         {9, 5120},
         17408,
         defaults,
         8,
         {},
         plan(SmallKernel::smallBatch, 9, launch(SmallBatchAffineQMV::kSmallBatchKernel, {}, 3 * 32, 4352))},
        {"10 rows need a listed shape", gpu(false), {10, 5120}, 17408, defaults, 8, {}, std::nullopt},
        {"16 rows under a budget of 16",
         gpu(false),
         {16, 5120},
         17408,
         defaults,
         16,
         {},
         plan(SmallKernel::smallBatch, 16, launch(SmallBatchAffineQMV::kSmallBatchKernel, {}, 4 * 32, 4352))},
        {"17 rows over a budget of 16", gpu(false), {17, 5120}, 17408, defaults, 16, {}, std::nullopt},
        {"replacement list",
         gpu(false),
         {10, 5120},
         17408,
         replaced,
         8,
         {},
         plan(SmallKernel::smallBatch, 10, launch(SmallBatchAffineQMV::kSmallBatchKernel, {}, 2 * 32, 4352))},
        {"blank after a comma", gpu(false), {2, 2560}, 48, replaced, 8, {}, std::nullopt},
        {"leading axis other than 1", gpu(false), {2, 4, 2560}, 2560, defaults, 8, {}, std::nullopt},
        {"12 outputs",
         gpu(false),
         {1, 3, 128},
         12,
         defaults,
         8,
         {},
         plan(SmallKernel::perRow, 3, std::nullopt)},
        {"K not a multiple of 512",
         gpu(false),
         {4, 320},
         10240,
         defaults,
         8,
         {},
         plan(SmallKernel::exactRows, 4, launch(SmallBatchAffineQMV::kExactRowsKernel, {}, 4 * 32, 2560))},
        {"head setting on the head",
         gpu(false),
         {8, 5120},
         248320,
         fourRowHead,
         8,
         {},
         plan(SmallKernel::eightRow, 8,
              launch(SmallBatchAffineQMV::kEightRowKernel, {{"R", std::int64_t{4}}}, 32, 62080))},
        {"head setting elsewhere",
         gpu(false),
         {8, 2560},
         248320,
         fourRowHead,
         8,
         {},
         plan(SmallKernel::smallBatch, 8, launch(SmallBatchAffineQMV::kSmallBatchKernel, {}, 2 * 32, 62080))},
        {"given grouping",
         gpu(false),
         {8, 2560},
         2560,
         defaults,
         8,
         Grouping::twoRows,
         plan(SmallKernel::eightRow, 8,
              launch(SmallBatchAffineQMV::kEightRowKernel, {{"R", std::int64_t{2}}}, 32, 1280))},
        {"given ungrouped on the head",
         gpu(false),
         {8, 5120},
         248320,
         fourRowHead,
         8,
         Grouping::ungrouped,
         plan(SmallKernel::smallBatch, 8, launch(SmallBatchAffineQMV::kSmallBatchKernel, {}, 2 * 32, 62080))},
    };
    for (const Case& c : cases) {
        ScopedComputeDeviceCapabilities scope(c.device);
        QuantizedVerificationContext::MaximumM5RowsBinding budget(c.verificationRows);
        const std::int64_t k = c.x.back();
        const AffineOperands w = shapedAffine(c.n, k);
        const at::Tensor x = at::zeros({1}, at::kBFloat16).expand(c.x);
        EXPECT_EQ(SmallBatchAffineQMV::plan(x, w.weight, w.scales, w.biases, 64, 4, QuantizationMode::affine,
                                            c.grouping, c.configuration),
                  c.expected)
            << c.label;
    }
}

TEST(SmallBatchAffineQMVTest, BatchedRowsEqualSingleRowProducts) {
    at::manual_seed(7);
    ScopedComputeDeviceCapabilities scope(gpu(false));
    QuantizedVerificationContext::MaximumM5RowsBinding budget(32);
    struct Case {
        std::int64_t rows;
        std::int64_t n;
        std::int64_t k;
    };
    for (const Case c : {Case{32, 24, 512}, Case{3, 12, 128}, Case{20, 8, 640}}) {
        const AffineOperands w = randomAffine(c.n, c.k);
        const at::Tensor x = at::randn({1, c.rows, c.k}).to(at::kBFloat16);
        const auto y =
            SmallBatchAffineQMV::matmul(x, w.weight, w.scales, w.biases, 64, 4, QuantizationMode::affine);
        ASSERT_TRUE(y.has_value()) << c.rows;
        ASSERT_EQ(y->sizes(), at::IntArrayRef({1, c.rows, c.n}));
        for (std::int64_t row = 0; row < c.rows; ++row) {
            const at::Tensor alone =
                quantizedMatmul(x[0].narrow(0, row, 1), w.weight, w.scales, w.biases, 64, 4);
            EXPECT_TRUE(at::equal((*y)[0].narrow(0, row, 1), alone)) << c.rows << " rows, row " << row;
        }
        const at::Tensor reference = quantizedMatmulReference(x, w.weight, w.scales, w.biases, 64, 4);
        EXPECT_LT(relativeError(*y, reference), 1e-2F);
    }
}

TEST(SmallBatchAffineQ8Test, PlanNeedsWholeLaneGroupsAndComputesTheProduct) {
    at::manual_seed(23);
    const auto plan = [](std::int64_t rows, std::int64_t n, std::int64_t k, std::int64_t r) {
        return SmallBatchAffineQ8::plan(shaped({rows, k}, at::kBFloat16), shaped({n, k / 4}, at::kInt),
                                        shaped({n, k / 64}, at::kBFloat16),
                                        shaped({n, k / 64}, at::kBFloat16), 64, 8, QuantizationMode::affine,
                                        r);
    };
    {
        ScopedComputeDeviceCapabilities scope(gpu(false));
        EXPECT_FALSE(plan(1, 8, 256, 1));
        EXPECT_FALSE(plan(9, 8, 256, 1));
        EXPECT_FALSE(plan(4, 8, 128, 1));
        EXPECT_FALSE(plan(4, 8, 256, 3));
        EXPECT_FALSE(plan(4, 6, 256, 4));
        EXPECT_EQ(plan(4, 6, 256, 1),
                  (AcceleratorKernelLaunch{"pelio_affine8_g64_shared_rows_v1",
                                           {{"M", std::int64_t{4}}, {"R", std::int64_t{1}}},
                                           {32, 6, 1},
                                           {32, 2, 1}}));
    }
    EXPECT_FALSE(plan(4, 6, 256, 1));

    const QuantizedWeights w = quantize((at::randn({6, 256}) * 0.05).to(at::kBFloat16), 64, 8);
    const at::Tensor x = at::randn({1, 3, 256}).to(at::kBFloat16);
    ScopedComputeDeviceCapabilities scope(gpu(false));
    const auto y =
        SmallBatchAffineQ8::matmul(x, w.weight, w.scales, w.biases, 64, 8, QuantizationMode::affine, 1);
    ASSERT_TRUE(y.has_value());
    EXPECT_EQ(y->sizes(), at::IntArrayRef({1, 3, 6}));
    EXPECT_LT(relativeError(*y, quantizedMatmulReference(x, w.weight, w.scales, w.biases, 64, 8)), 1e-2F);
}

TEST(SmallBatchAffineGatherQMVTest, PlanNamesTheTemplateAndRoutesPickTheirExperts) {
    at::manual_seed(29);
    const auto plan = [](std::int64_t routes, std::int64_t n, std::int64_t k, std::int64_t bits) {
        return SmallBatchAffineGatherQMV::plan(
            shaped({routes, 1, k}, at::kBFloat16), shaped({3, n, k * bits / 32}, at::kInt),
            shaped({3, n, k / 64}, at::kBFloat16), shaped({3, n, k / 64}, at::kBFloat16),
            shaped({routes}, at::kInt), 64, bits);
    };
    {
        ScopedComputeDeviceCapabilities scope(gpu(false));
        EXPECT_FALSE(plan(1, 8, 512, 4));
        EXPECT_FALSE(plan(4, 12, 512, 4));
        EXPECT_FALSE(plan(4, 8, 512, 8));
        EXPECT_EQ(plan(4, 16, 512, 4),
                  (AcceleratorKernelLaunch{
                      "pelio_affine4_g64_gather_qmv_fast_impl_v1", {}, {128, 4, 1}, {32, 2, 1}}));
        EXPECT_EQ(plan(5, 8, 192, 3)->kernel, "pelio_affine3_g64_gather_qmv_impl_v1");
    }
    EXPECT_FALSE(plan(4, 16, 512, 4));

    ScopedComputeDeviceCapabilities scope(gpu(false));
    for (const std::int64_t bits : {3, 4}) {
        const QuantizedWeights w = quantize((at::randn({3, 16, 192}) * 0.05).to(at::kBFloat16), 64, bits);
        const at::Tensor x = at::randn({4, 1, 192}).to(at::kBFloat16);
        const at::Tensor indices = at::tensor({2, 0, 2, 1}, at::kInt);
        const auto y = SmallBatchAffineGatherQMV::matmul(x, w.weight, w.scales, w.biases, indices, 64, bits);
        ASSERT_TRUE(y.has_value()) << bits;
        ASSERT_EQ(y->sizes(), at::IntArrayRef({4, 1, 16}));
        for (std::int64_t route = 0; route < 4; ++route) {
            const std::int64_t expert = indices[route].item<std::int64_t>();
            const at::Tensor expected = quantizedMatmulReference(x[route], w.weight[expert], w.scales[expert],
                                                                 w.biases[expert], 64, bits);
            EXPECT_LT(relativeError((*y)[route], expected), 1e-2F) << bits << " bits, route " << route;
        }
    }
}

}  // namespace
}  // namespace zandrel
