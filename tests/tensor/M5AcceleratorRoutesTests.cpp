#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/DType.hpp"
#include "tensor/M5AffineQ4Verification.hpp"
#include "tensor/M5AffineQ8Head.hpp"
#include "tensor/M5TiledAffineQ4.hpp"
#include "tensor/M5TiledAffineQ8.hpp"
#include "tensor/QwenDFlashDefaults.hpp"

namespace zandrel {
namespace {

using Tiled = M5TiledAffineQ4;

ComputeDeviceCapabilities apple10(int major = 26, int minor = 0) {
    ComputeDeviceCapabilities device;
    device.defaultDeviceIsGPU = true;
    device.systemGPUAvailable = true;
    device.supportsApple10Family = true;
    device.osMajorVersion = major;
    device.osMinorVersion = minor;
    return device;
}

QuantizedWeights randomWeights(std::int64_t n, std::int64_t k, std::int64_t bits = 4) {
    return quantize((at::randn({n, k}) * 0.05).to(at::kBFloat16), 64, bits);
}

// Group sums and one rounding per group differ from the reference's bfloat16 weights by about one
// bfloat16 step per output, so results are compared as a whole.
float relativeError(const at::Tensor& actual, const at::Tensor& expected) {
    const at::Tensor wanted = expected.to(at::kFloat);
    return ((actual.to(at::kFloat) - wanted).norm() / wanted.norm()).item<float>();
}

at::Tensor bfloat16Input(std::int64_t rows, std::int64_t k) {
    return at::randn({rows, k}).to(at::kBFloat16);
}

TEST(M5AcceleratorRoutesTest, HardwareGatesFollowTheDeviceAndSystemVersion) {
    struct Case {
        ComputeDeviceCapabilities device;
        bool q4;
        bool q8;
        bool q8Supported;
    };
    ComputeDeviceCapabilities notDefault = apple10(26, 2);
    notDefault.defaultDeviceIsGPU = false;
    ComputeDeviceCapabilities older = apple10(27, 0);
    older.supportsApple10Family = false;
    const Case cases[] = {
        {ComputeDeviceCapabilities::host(), false, false, false},
        {apple10(25, 9), false, false, false},
        {apple10(26, 0), true, false, false},
        {apple10(26, 1), true, false, false},
        {apple10(26, 2), true, true, true},
        {apple10(27, 0), true, true, true},
        {notDefault, true, true, false},
        {older, false, false, false},
    };
    for (const Case& c : cases) {
        ScopedComputeDeviceCapabilities device(c.device);
        EXPECT_EQ(M5AffineQ4Verification::hardwareSupported(), c.q4)
            << c.device.osMajorVersion << "." << c.device.osMinorVersion;
        EXPECT_EQ(M5AffineQ8Head::hardwareSupported(), c.q8)
            << c.device.osMajorVersion << "." << c.device.osMinorVersion;
        EXPECT_EQ(M5AffineQ8Head::isSupported(), c.q8Supported);
    }
}

TEST(M5AcceleratorRoutesTest, PaddedRowLayoutPadsToEightOrSixteenAndRefusesWhatDoesNotFit) {
    const at::Tensor weight = at::zeros({64, 1024 / 8}, at::kInt);
    const at::Tensor scales = at::zeros({64, 1024 / 64}, at::kBFloat16);
    EXPECT_FALSE(M5AffineQ4Verification::inputLayout(bfloat16Input(3, 1024), weight, scales, scales, 1, 16));
    ScopedComputeDeviceCapabilities device(apple10());
    struct Case {
        std::int64_t rows;
        std::int64_t splits;
        std::optional<std::int64_t> padded;
    };
    const Case cases[] = {{1, 1, 8},
                          {3, 1, 8},
                          {8, 2, 8},
                          {9, 1, 16},
                          {16, 1, 16},
                          {17, 1, std::nullopt},
                          {3, 4, std::nullopt},
                          {3, 3, std::nullopt}};
    for (const Case& c : cases) {
        const at::Tensor x = bfloat16Input(c.rows, 1024).unsqueeze(0);
        const auto layout = M5AffineQ4Verification::inputLayout(x, weight, scales, scales, c.splits, 16);
        ASSERT_EQ(layout.has_value(), c.padded.has_value()) << c.rows << " rows, " << c.splits << " splits";
        if (layout) {
            EXPECT_EQ(layout->paddedRows, *c.padded);
            EXPECT_EQ(layout->input.sizes(), (at::IntArrayRef{*c.padded, 1024}));
            EXPECT_TRUE(layout->input.narrow(0, c.rows, *c.padded - c.rows).eq(0).all().item<bool>());
            EXPECT_EQ(layout->outputShape, (std::vector<std::int64_t>{1, c.rows, 64}));
        }
    }
    // Leading dimensions other than 1 are not rows of this layout.
    EXPECT_FALSE(M5AffineQ4Verification::inputLayout(at::zeros({2, 2, 1024}, at::kBFloat16), weight, scales,
                                                     scales, 1, 16));
    EXPECT_FALSE(
        M5AffineQ4Verification::inputLayout(at::zeros({2, 1024}, at::kHalf), weight, scales, scales, 1, 16));
}

TEST(M5AcceleratorRoutesTest, VerificationProductEqualsTheReferenceWhereItsLayoutAllows) {
    at::manual_seed(21);
    ScopedComputeDeviceCapabilities device(apple10());
    const QuantizedWeights narrow = randomWeights(64, 1536);
    const at::Tensor x = bfloat16Input(1, 1536);
    EXPECT_FALSE(M5AffineQ4Verification::matmul(x, narrow.weight, narrow.scales, narrow.biases, 4));
    const auto y = M5AffineQ4Verification::matmul(x, narrow.weight, narrow.scales, narrow.biases, 2);
    ASSERT_TRUE(y);
    EXPECT_TRUE(
        at::equal(*y, quantizedMatmulReference(x, narrow.weight, narrow.scales, narrow.biases, 64, 4)));
    EXPECT_FALSE(M5AffineQ4Verification::matmul(bfloat16Input(9, 1536), narrow.weight, narrow.scales,
                                                narrow.biases, 1));
}

TEST(M5AcceleratorRoutesTest, TiledWeightsRelayLoadedWordsPerBlockOfThirtyTwoRows) {
    at::manual_seed(22);
    const QuantizedWeights packed = randomWeights(128, 1024);
    EXPECT_FALSE(Tiled::Weights::make(packed.weight, packed.scales, packed.biases));
    ScopedComputeDeviceCapabilities device(apple10());
    Tiled::GroupAffineEnabledOverride tiled(false);
    const auto weights = Tiled::Weights::make(packed.weight, packed.scales, packed.biases);
    ASSERT_TRUE(weights);
    EXPECT_FALSE(weights->groupAffineLayout);
    ASSERT_EQ(weights->codes.sizes(), (at::IntArrayRef{4, 32, 32, 4}));
    // Entry [b, s, l] holds the words of row 32b + l covering inputs 32s..32s+31.
    EXPECT_TRUE(at::equal(weights->codes[2][5][7], packed.weight[2 * 32 + 7].narrow(0, 5 * 4, 4)));
    EXPECT_TRUE(at::equal(weights->scales[3][9][31], packed.scales[3 * 32 + 31][9]));
    EXPECT_TRUE(at::equal(weights->biases[1][0][4], packed.biases[32 + 4][0]));

    const QuantizedWeights odd = randomWeights(96, 1024);
    EXPECT_FALSE(Tiled::Weights::make(odd.weight, odd.scales, odd.biases));
    EXPECT_FALSE(Tiled::Weights::make(packed.weight, packed.scales.to(at::kHalf), packed.biases));
}

TEST(M5AcceleratorRoutesTest, SwitchesReadTheirWordsAndHonourOverrides) {
    const auto configured = [](const EnvironmentMap& environment) {
        return Tiled::Configuration::fromEnvironment(environment);
    };
    struct Case {
        const char* layout;
        bool decode;
        bool prefill;
    };
    for (const Case& c : {Case{"decode", true, false}, Case{"all", true, true}, Case{"1", true, false},
                          Case{"yes", false, false}}) {
        const auto configuration = configured({{"ZANDREL_Q38_M5_GROUP_AFFINE", c.layout}});
        EXPECT_EQ(Tiled::groupAffineEnabled(configuration), c.decode) << c.layout;
        EXPECT_EQ(Tiled::groupAffinePrefillEnabled(configuration), c.prefill) << c.layout;
    }
    const auto unset = configured({});
    EXPECT_FALSE(Tiled::groupAffineEnabled(unset));
    {
        QwenDFlashDefaults::ActiveBinding active(true);
        EXPECT_TRUE(Tiled::groupAffineEnabled(unset));
        EXPECT_TRUE(Tiled::groupAffinePrefillEnabled(unset));
        Tiled::GroupAffinePrefillEnabledOverride off(false);
        EXPECT_FALSE(Tiled::groupAffinePrefillEnabled(unset));
    }
    const auto native =
        configured({{"ZANDREL_Q38_NATIVE_METAL", "on"}, {"ZANDREL_Q38_M5_GROUP_AFFINE", "yes"}});
    EXPECT_TRUE(Tiled::groupAffineEnabled(native));
    EXPECT_FALSE(Tiled::groupAffinePrefillEnabled(native));
    Tiled::GroupAffineEnabledOverride forcedOff(false);
    EXPECT_FALSE(Tiled::groupAffineEnabled(native));

    for (const auto& [text, groups] : {std::pair<const char*, std::int64_t>{"4", 4},
                                       {"+8", 8},
                                       {"3", 2},
                                       {"x", 2},
                                       {"-4", 2},
                                       {"4 ", 2}}) {
        const auto configuration = configured({{"ZANDREL_Q38_M5_HEAD_TILE_GROUPS", text}});
        EXPECT_EQ(Tiled::automaticTileGroups(5120, 248320, configuration), groups) << text;
        EXPECT_EQ(Tiled::automaticTileGroups(5120, 17408, configuration), 2) << text;
    }
}

TEST(M5AcceleratorRoutesTest, PartitionCountsAndRowTilesFollowTheirTables) {
    struct Case {
        std::int64_t k, n, few, many;
    };
    for (const Case& c : {Case{5120, 17408, 2, 1}, Case{5120, 16384, 2, 2}, Case{5120, 14336, 4, 4},
                          Case{6144, 5120, 4, 2}, Case{17408, 5120, 4, 2}, Case{5120, 6144, 1, 1}}) {
        EXPECT_EQ(Tiled::groupAffinePartitionCount(c.k, c.n, 16), c.few) << c.k << "→" << c.n;
        EXPECT_EQ(Tiled::groupAffinePartitionCount(c.k, c.n, 17), c.many) << c.k << "→" << c.n;
    }
    {
        Tiled::GroupAffineEnabledOverride tiled(false);
        EXPECT_EQ(Tiled::automaticSplits(6144, 5120, 3), 2);
        EXPECT_EQ(Tiled::automaticSplits(5120, 17408, 3), 1);
        Tiled::GroupAffineEnabledOverride groupAffine(true);
        EXPECT_EQ(Tiled::automaticSplits(6144, 5120, 3), 4);
    }
    EXPECT_EQ(Tiled::prefillFFNRowTiles(512, 5120, 17408), 1);
    Tiled::PrefillFFNRowReuseBinding reuse(true);
    EXPECT_EQ(Tiled::prefillFFNRowTiles(512, 5120, 17408), 2);
    EXPECT_EQ(Tiled::prefillFFNRowTiles(520, 5120, 17408), 1);
    EXPECT_EQ(Tiled::prefillFFNRowTiles(511, 5120, 17408), 1);
    EXPECT_EQ(Tiled::prefillFFNRowTiles(576, 17408, 5120), 4);
    EXPECT_EQ(Tiled::prefillFFNRowTiles(544, 17408, 5120), 1);
}

TEST(M5AcceleratorRoutesTest, TiledProductsPadRowsSplitWideInputsAndEqualTheReference) {
    at::manual_seed(23);
    ScopedComputeDeviceCapabilities device(apple10());
    Tiled::GroupAffineEnabledOverride tiled(false);
    Tiled::RegisterOperandsBinding registers(false);
    const QuantizedWeights packed = randomWeights(128, 1024);
    const auto weights = Tiled::Weights::make(packed.weight, packed.scales, packed.biases);
    ASSERT_TRUE(weights);
    for (const auto& [rows, padded] : {std::pair<std::int64_t, std::int64_t>{3, 8}, {12, 16}}) {
        const at::Tensor x = bfloat16Input(rows, 1024);
        const auto plan = Tiled::matmulPlan(x, *weights);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->kernel, Tiled::Kernel::tiled);
        EXPECT_EQ(plan->paddedRows, padded);
        EXPECT_EQ(plan->grid, (std::array<std::int64_t, 3>{128, 1, 1}));
        EXPECT_EQ(plan->threadgroup, (std::array<std::int64_t, 3>{64, 1, 1}));
        const auto y = Tiled::matmul(x, *weights);
        ASSERT_TRUE(y);
        EXPECT_TRUE(
            at::equal(*y, quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 4)));
    }
    EXPECT_FALSE(Tiled::matmul(bfloat16Input(17, 1024), *weights));
    const auto split = Tiled::matmulPlan(bfloat16Input(2, 1024), *weights, 2, 4);
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->reducesFloatPartials);
    EXPECT_EQ(split->grid, (std::array<std::int64_t, 3>{128, 2, 1}));
    {
        Tiled::RegisterOperandsBinding useRegisters(true);
        EXPECT_EQ(Tiled::matmulPlan(bfloat16Input(2, 1024), *weights)->kernel,
                  Tiled::Kernel::registerOperands);
    }
    // Weights prepared for one layout are refused once the switch has moved.
    Tiled::GroupAffineEnabledOverride groupAffine(true);
    EXPECT_FALSE(Tiled::matmul(bfloat16Input(2, 1024), *weights));
}

TEST(M5AcceleratorRoutesTest, GroupAffineProjectionEqualsTheReferenceInEveryArithmetic) {
    at::manual_seed(24);
    ScopedComputeDeviceCapabilities device(apple10());
    Tiled::GroupAffineEnabledOverride groupAffine(true);
    Tiled::GroupAffinePrefillEnabledOverride prefill(false);
    const QuantizedWeights packed = randomWeights(64, 2048);
    const auto weights = Tiled::Weights::make(packed.weight, packed.scales, packed.biases);
    ASSERT_TRUE(weights);
    EXPECT_TRUE(weights->groupAffineLayout);
    EXPECT_EQ(weights->codes.sizes(), (at::IntArrayRef{2, 32, 64, 4}));

    const at::Tensor x = bfloat16Input(5, 2048);
    const auto layout = Tiled::groupLayout(x, *weights, 2);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bankRows, 16);
    EXPECT_TRUE(layout->sums.narrow(1, 5, 11).eq(0).all().item<bool>());
    EXPECT_FALSE(Tiled::groupLayout(bfloat16Input(20, 2048), *weights, 1));
    EXPECT_FALSE(Tiled::groupLayout(x, *weights, 8));  // 256 inputs per split

    const at::Tensor expected =
        quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 4).to(at::kFloat);
    // The kernel applies float scales to exact integer dot products, so it meets the float product of
    // the unrounded weight up to the output's own rounding; the reference rounds each weight twice.
    const at::Tensor exact = at::matmul(
        x.to(at::kFloat),
        dequantize(packed.weight, packed.scales.to(at::kFloat), packed.biases.to(at::kFloat), 64, 4).t());
    for (const auto arithmetic : {GroupAffineArithmetic::standard, GroupAffineArithmetic::centered,
                                  GroupAffineArithmetic::compensated}) {
        const auto y = Tiled::matmul(x, *weights, 2, std::nullopt, arithmetic);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->scalar_type(), at::kBFloat16);
        EXPECT_LT(relativeError(*y, exact), 2.5e-3) << static_cast<int>(arithmetic);
        EXPECT_LT(relativeError(*y, expected), 1e-2) << static_cast<int>(arithmetic);
    }
    {
        Tiled::GroupAffinePrefillEnabledOverride prefillOn(true);
        const at::Tensor rows20 = bfloat16Input(20, 2048);
        const auto plan = Tiled::matmulPlan(rows20, *weights);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->paddedRows, 32);
        EXPECT_EQ(plan->grid, (std::array<std::int64_t, 3>{64, 2, 1}));
    }
    const auto gate = Tiled::Weights::make(packed.weight, packed.scales, packed.biases);
    const QuantizedWeights other = randomWeights(128, 2048);
    const auto wider = Tiled::Weights::make(other.weight, other.scales, other.biases);
    EXPECT_FALSE(Tiled::swiglu(x, *gate, *wider));
    const auto fused = Tiled::swiglu(x, *gate, *weights);
    ASSERT_TRUE(fused);
    const at::Tensor gated = quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 4);
    EXPECT_LT(relativeError(*fused, bfloat16SwiGLU(gated, gated)), 1e-2);
}

TEST(M5AcceleratorRoutesTest, ProductsReadTheArraysTheyReLaidOut) {
    at::manual_seed(27);
    ScopedComputeDeviceCapabilities device(apple10(26, 2));
    // The first group of 64 inputs is four times as wide as the rest, so that a layout that moves
    // it shows in every output.
    const auto unevenWeights = [](std::int64_t bits) {
        at::Tensor dense = at::randn({64, 512}) * 0.05;
        dense.narrow(1, 0, 64).mul_(4);
        return quantize(dense.to(at::kBFloat16), 64, bits);
    };
    const auto exchangedSteps = [](const at::Tensor& relaid) {
        at::Tensor copy = relaid.clone();
        copy.select(1, 0).copy_(relaid.select(1, 1));
        copy.select(1, 1).copy_(relaid.select(1, 0));
        return copy;
    };
    // The route meets the portable product of the original packed weights while its re-laid arrays
    // are intact, and misses it once the first two steps along the inputs (axis 1 of every layout)
    // of its codes or its scales are exchanged.
    const auto expectLayoutRead = [&](const std::string& label, const auto& weights, const auto& product,
                                      const at::Tensor& expected) {
        EXPECT_LT(relativeError(product(weights), expected), 1e-2) << label;
        auto codes = weights;
        codes.codes = exchangedSteps(weights.codes);
        EXPECT_GT(relativeError(product(codes), expected), 5e-2) << label << ", codes";
        auto scales = weights;
        scales.scales = exchangedSteps(weights.scales);
        EXPECT_GT(relativeError(product(scales), expected), 5e-2) << label << ", scales";
    };
    const at::Tensor x = bfloat16Input(3, 512);
    const QuantizedWeights q4 = unevenWeights(4);
    const at::Tensor q4Expected = quantizedMatmulReference(x, q4.weight, q4.scales, q4.biases, 64, 4);
    for (const bool groupAffine : {false, true}) {
        Tiled::GroupAffineEnabledOverride layout(groupAffine);
        const auto weights = Tiled::Weights::make(q4.weight, q4.scales, q4.biases);
        ASSERT_TRUE(weights);
        expectLayoutRead(
            groupAffine ? "group-affine Q4" : "tiled Q4", *weights,
            [&](const Tiled::Weights& w) { return Tiled::matmul(x, w, 1).value(); }, q4Expected);
        expectLayoutRead(
            groupAffine ? "group-affine Q4 SwiGLU" : "tiled Q4 SwiGLU", *weights,
            [&](const Tiled::Weights& w) { return Tiled::swiglu(x, w, *weights).value(); },
            bfloat16SwiGLU(q4Expected, q4Expected));
    }
    const QuantizedWeights q8 = unevenWeights(8);
    const auto weights = M5TiledAffineQ8::Weights::make(q8.weight, q8.scales, q8.biases);
    ASSERT_TRUE(weights);
    expectLayoutRead(
        "tiled Q8", *weights,
        [&](const M5TiledAffineQ8::Weights& w) { return M5TiledAffineQ8::matmul(x, w).value(); },
        quantizedMatmulReference(x, q8.weight, q8.scales, q8.biases, 64, 8));
}

TEST(M5AcceleratorRoutesTest, GroupPackedLanesUnpackToTheirCodes) {
    for (std::int64_t element = 0; element < 64; ++element) {
        const auto position = Tiled::groupPackedPosition(element);
        EXPECT_LT(position.word, 8);
        EXPECT_LT(position.nibble, 8);
    }
    EXPECT_EQ(Tiled::groupPackedPosition(0), (Tiled::NibblePosition{0, 0}));
    EXPECT_EQ(Tiled::groupPackedPosition(33), (Tiled::NibblePosition{1, 4}));
    const at::Tensor codes = at::randint(0, 16, {64, 128}, at::kInt);
    const at::Tensor packed = Tiled::groupPackedCodes(packCodes(codes, 4)).contiguous();  // [2, 2, 64, 4]
    const at::Tensor words = astype(packed, DType::uint32, DType::int64);
    for (const std::int64_t block : {0, 1}) {
        for (const std::int64_t group : {0, 1}) {
            for (const std::int64_t lane : {0, 5, 31}) {
                std::array<std::uint32_t, 8> laneWords{};
                for (std::int64_t w = 0; w < 8; ++w) {
                    laneWords[static_cast<std::size_t>(w)] = static_cast<std::uint32_t>(
                        words[block][group][lane + 32 * (w / 4)][w % 4].item<std::int64_t>());
                }
                const auto standard =
                    Tiled::unpackGroupPackedLane(laneWords, GroupAffineArithmetic::standard);
                const auto centered =
                    Tiled::unpackGroupPackedLane(laneWords, GroupAffineArithmetic::centered);
                for (std::int64_t i = 0; i < 64; ++i) {
                    const auto code = codes[32 * block + lane][64 * group + i].item<std::int32_t>();
                    EXPECT_EQ(standard[static_cast<std::size_t>(i)], code);
                    EXPECT_EQ(centered[static_cast<std::size_t>(i)], code - 8);
                }
            }
        }
    }
}

TEST(M5AcceleratorRoutesTest, SwiGLUEpilogueRoundsEveryStepToBFloat16) {
    const at::Tensor gate = at::tensor({-30.0F, -1.0F, 0.0F, 0.5F, 3.0F, 40.0F});
    const at::Tensor up = at::tensor({2.0F, 1.5F, 7.0F, -1.0F, 0.25F, 1.0F});
    const at::Tensor y = bfloat16SwiGLU(gate, up);
    EXPECT_EQ(y.scalar_type(), at::kBFloat16);
    const at::Tensor silu = gate * at::sigmoid(gate) * up;
    EXPECT_TRUE(at::allclose(y.to(at::kFloat), silu, 1e-2, 1e-3));
    EXPECT_EQ(y[2].item<float>(), 0.0F);
    // Large positive inputs saturate to exactly 1, never beyond.
    EXPECT_EQ(bfloat16StableSigmoid(at::tensor({40.0F}).to(at::kBFloat16)).item<float>(), 1.0F);
}

TEST(M5AcceleratorRoutesTest, EightBitHeadPadsToEightRowsAndEqualsTheReference) {
    at::manual_seed(25);
    const QuantizedWeights packed = randomWeights(64, 1024, 8);
    const at::Tensor x = bfloat16Input(1, 1024);
    ScopedComputeDeviceCapabilities older(apple10(26, 1));
    EXPECT_FALSE(M5AffineQ8Head::matmul(x, packed.weight, packed.scales, packed.biases, 1));
    ScopedComputeDeviceCapabilities device(apple10(26, 2));
    for (const std::int64_t splits : {1, 2}) {
        const auto y = M5AffineQ8Head::matmul(x, packed.weight, packed.scales, packed.biases, splits);
        ASSERT_TRUE(y);
        EXPECT_TRUE(
            at::equal(*y, quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 8)));
    }
    EXPECT_TRUE(
        M5AffineQ8Head::matmul(bfloat16Input(8, 1024), packed.weight, packed.scales, packed.biases, 1));
    EXPECT_FALSE(
        M5AffineQ8Head::matmul(bfloat16Input(9, 1024), packed.weight, packed.scales, packed.biases, 1));
    EXPECT_FALSE(M5AffineQ8Head::matmul(x, packed.weight, packed.scales, packed.biases, 3));
}

TEST(M5AcceleratorRoutesTest, EightBitTiledProductsRelayWeightsAndKeepAtMostEightRows) {
    EXPECT_EQ(M5TiledAffineQ8::partitionCount(4096, 6656), 2);
    EXPECT_EQ(M5TiledAffineQ8::partitionCount(4095, 6656), 1);
    EXPECT_EQ(M5TiledAffineQ8::partitionCount(4096, 6657), 1);

    at::manual_seed(26);
    const QuantizedWeights packed = randomWeights(64, 4096, 8);
    EXPECT_FALSE(M5TiledAffineQ8::Weights::make(packed.weight, packed.scales, packed.biases));
    ScopedComputeDeviceCapabilities device(apple10(26, 2));
    const auto weights = M5TiledAffineQ8::Weights::make(packed.weight, packed.scales, packed.biases);
    ASSERT_TRUE(weights);
    ASSERT_EQ(weights->codes.sizes(), (at::IntArrayRef{2, 128, 32, 8}));
    EXPECT_TRUE(at::equal(weights->codes[1][3][5], packed.weight[32 + 5].narrow(0, 3 * 8, 8)));
    EXPECT_TRUE(weights->matches(packed.weight, packed.scales, packed.biases));
    EXPECT_FALSE(weights->matches(packed.weight.clone(), packed.scales, packed.biases));

    const auto one = M5TiledAffineQ8::inputLayout(bfloat16Input(1, 4096), packed.weight, 2);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->input.sizes(), (at::IntArrayRef{8, 4096}));
    EXPECT_TRUE(one->input.narrow(0, 1, 7).eq(0).all().item<bool>());
    EXPECT_FALSE(M5TiledAffineQ8::inputLayout(bfloat16Input(9, 4096), packed.weight, 1));
    for (const std::int64_t rows : {1, 8}) {
        const at::Tensor x = bfloat16Input(rows, 4096);
        const auto y = M5TiledAffineQ8::matmul(x, *weights);
        ASSERT_TRUE(y);
        EXPECT_TRUE(
            at::equal(*y, quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 8)));
    }
    const QuantizedWeights wider = randomWeights(128, 4096, 8);
    const auto other = M5TiledAffineQ8::Weights::make(wider.weight, wider.scales, wider.biases);
    EXPECT_FALSE(M5TiledAffineQ8::swiglu(bfloat16Input(2, 4096), *weights, *other));
    const at::Tensor x = bfloat16Input(2, 4096);
    const auto fused = M5TiledAffineQ8::swiglu(x, *weights, *weights);
    ASSERT_TRUE(fused);
    const at::Tensor product =
        quantizedMatmulReference(x.to(at::kFloat), packed.weight, packed.scales, packed.biases, 64, 8);
    EXPECT_TRUE(at::equal(*fused, bfloat16SwiGLU(product, product)));
}

}  // namespace
}  // namespace zandrel
