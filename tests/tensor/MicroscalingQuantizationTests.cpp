#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/GatherQuantizedMatmul.hpp"
#include "tensor/MicroscalingQuantization.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedLinear.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {
namespace {

// Rows whose leading entries are given and whose remaining `columns` are zero.
template <typename T>
std::vector<T> padded(std::vector<std::vector<T>> rows, std::int64_t columns) {
    std::vector<T> flat;
    for (auto& row : rows) {
        row.resize(static_cast<std::size_t>(columns), T{});
        flat.insert(flat.end(), row.begin(), row.end());
    }
    return flat;
}

at::Tensor floatRows(const std::vector<std::vector<float>>& rows, std::int64_t columns) {
    return at::tensor(padded(rows, columns), at::kFloat)
        .reshape({static_cast<std::int64_t>(rows.size()), columns});
}

at::Tensor wordRows(const std::vector<std::vector<std::uint32_t>>& rows, std::int64_t columns) {
    const std::vector<std::uint32_t> words = padded(rows, columns);
    std::vector<std::int32_t> bits(words.size());
    std::memcpy(bits.data(), words.data(), words.size() * sizeof(std::uint32_t));
    return at::tensor(bits, at::kInt).reshape({static_cast<std::int64_t>(rows.size()), columns});
}

at::Tensor scaleBytes(const std::vector<std::uint8_t>& bytes) {
    return at::tensor(std::vector<std::int64_t>(bytes.begin(), bytes.end()), at::kLong)
        .to(at::kByte)
        .unsqueeze(-1);
}

// Hand-derived fixtures, one group per row: the weight rows, the words and scale bytes they quantize
// to, and the exact values those bytes decode to.
struct Fixture {
    QuantizationMode mode;
    std::int64_t groupSize;
    std::int64_t bits;
    std::vector<std::vector<float>> rows;
    std::vector<std::vector<std::uint32_t>> words;
    std::vector<std::uint8_t> scales;
    std::vector<std::vector<float>> values;
};

std::vector<Fixture> fixtures() {
    return {
        // amax 3: scale 0.5 = 2^-1 (byte 126), codes of 2w. 0.75 and 2.5 tie and take the smaller
        // magnitude, -0.1 rounds to +0. amax 0.9: 0.15 → 2^-3 (byte 124), so 7.2 saturates at 6.
        {QuantizationMode::mxfp4,
         32,
         4,
         {{1.3F, -0.2F, 3.0F, 0.375F, 1.25F, -0.05F, -3.0F}, {}, {0.9F, -0.45F}},
         {{0x0F041795}, {}, {0x000000E7}},
         {126, 127, 124},
         {{1.5F, -0.25F, 3.0F, 0.25F, 1.0F, 0.0F, -3.0F}, {}, {0.75F, -0.5F}}},
        // amax 3: 3/448 → 2^-7 (byte 120), E4M3 of 128w: 384, 166.4 → 160, -25.6 → -26, and the
        // subnormal 0.0128 → 7·2^-9. amax 600 keeps 2^0 and saturates at 448; 1.0625 and 1.1875 tie
        // and go to the even mantissa.
        {QuantizationMode::mxfp8,
         32,
         8,
         {{3.0F, 1.3F, -0.2F, 0.0001F}, {600.0F, 1.0625F, 1.1875F, -500.0F}},
         {{0x07DD727C}, {0xFE3A387E}},
         {120, 127},
         {{3.0F, 1.25F, -0.203125F, 7.0F / 65536.0F}, {448.0F, 1.0F, 1.25F, -448.0F}}},
        // amax 5: 5/6 → E4M3 0.8125 (0x35), codes of w/0.8125. A zero group and a group whose scale
        // is below the smallest E4M3 value both keep scale byte 0 and code 0.
        {QuantizationMode::nvfp4,
         16,
         4,
         {{5.0F, 1.0F, -2.2F, 0.4F}, {}, {1e-4F, -1e-4F}},
         {{0x00001D27}, {}, {}},
         {0x35, 0x00, 0x00},
         {{4.875F, 0.8125F, -2.4375F, 0.40625F}, {}, {}}},
    };
}

TEST(MicroscalingQuantizationTest, QuantizesAndDecodesHandDerivedBytes) {
    for (const Fixture& fixture : fixtures()) {
        const std::string mode(quantizationModeName(fixture.mode));
        const std::int64_t wordCount = fixture.groupSize * fixture.bits / 32;
        const at::Tensor words = wordRows(fixture.words, wordCount);
        const at::Tensor scales = scaleBytes(fixture.scales);

        const QuantizedWeights packed = quantize(floatRows(fixture.rows, fixture.groupSize),
                                                 fixture.groupSize, fixture.bits, fixture.mode);
        EXPECT_TRUE(at::equal(packed.weight, words)) << mode << "\n" << packed.weight;
        EXPECT_EQ(packed.scales.scalar_type(), at::kByte) << mode;
        EXPECT_TRUE(at::equal(packed.scales, scales)) << mode << "\n" << packed.scales;
        EXPECT_FALSE(packed.biases.defined()) << mode;

        const at::Tensor expected = floatRows(fixture.values, fixture.groupSize);
        const at::Tensor values =
            dequantize(words, scales, std::nullopt, fixture.groupSize, fixture.bits, fixture.mode);
        EXPECT_EQ(values.scalar_type(), at::kBFloat16) << mode;
        EXPECT_TRUE(at::equal(values.to(at::kFloat), expected)) << mode << "\n" << values;
        EXPECT_TRUE(at::equal(dequantize(words, scales, std::nullopt, fixture.groupSize, fixture.bits,
                                         fixture.mode, at::kFloat),
                              expected))
            << mode;
    }
}

TEST(MicroscalingQuantizationTest, CodesElementsAndScalesLikeTheFramework) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Encoding {
        float value;
        std::uint8_t e4m3;
        std::uint8_t e2m1;
    };
    const std::vector<Encoding> encodings = {
        {0.5F, 0x30, 0x1},
        {-0.0F, 0x80, 0x0},
        {0.25F, 0x28, 0x0},   // E2M1 tie between 0 and 0.5
        {-0.25F, 0xA8, 0x0},  // rounds to +0, not -0
        {0.26F, 0x28, 0x1},   // 0.25 + 0.01 rounds to 0.25 in E4M3
        {5.0F, 0x4A, 0x6},    // E2M1 tie between 4 and 6
        {-5.0F, 0xCA, 0xE},
        {7.0F, 0x4E, 0x7},
        {448.0F, 0x7E, 0x7},
        {464.0F, 0x7E, 0x7},  // would round to 480 without saturation
        {-1000.0F, 0xFE, 0xF},
        {-100.0F, 0xEC, 0xF},                // 96 and 104 tie in E4M3: even mantissa
        {std::ldexp(1.0F, -9), 0x01, 0x0},   // smallest subnormal
        {std::ldexp(1.0F, -10), 0x00, 0x0},  // half of it: tie to even zero
        {std::ldexp(3.0F, -10), 0x02, 0x0},  // one and a half steps: tie to even two
        {std::ldexp(1.0F, -6), 0x08, 0x0},   // smallest normal
        {infinity, 0x7E, 0x0},
        {-infinity, 0xFE, 0x0},
        {nan, 0x7E, 0x0},
    };
    for (const Encoding& encoding : encodings) {
        EXPECT_EQ(encodeE4M3(encoding.value), encoding.e4m3) << encoding.value;
        EXPECT_EQ(encodeE2M1(encoding.value), encoding.e2m1) << encoding.value;
    }

    const std::vector<float> e2m1 = {0, 0.5, 1, 1.5, 2, 3, 4, 6, -0.0F, -0.5, -1, -1.5, -2, -3, -4, -6};
    for (std::uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(decodeE2M1(code), e2m1[code]) << int{code};
        EXPECT_EQ(encodeE2M1(e2m1[code]), code == 8 ? 0 : code) << int{code};
    }
    EXPECT_EQ(decodeE4M3(0x7F), 480.0F);
    EXPECT_EQ(decodeE4M3(0xFE), -448.0F);
    EXPECT_EQ(decodeE4M3(0x01), std::ldexp(1.0F, -9));
    EXPECT_EQ(decodeE4M3(0x35), 0.8125F);
    // Every finite code reads back to itself.
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        if ((code & 0x7F) != 0x7F) {
            EXPECT_EQ(encodeE4M3(decodeE4M3(byte)), byte) << code;
        }
    }
    EXPECT_EQ(decodeE8M0(127), 1.0F);
    EXPECT_EQ(decodeE8M0(126), 0.5F);
    EXPECT_EQ(decodeE8M0(0), std::ldexp(1.0F, -127));
    EXPECT_EQ(decodeE8M0(255), infinity);
}

// Half the distance between neighbouring E2M1 magnitudes around each magnitude.
at::Tensor e2m1HalfStep(const at::Tensor& magnitude) {
    return at::where(magnitude < 2, at::full_like(magnitude, 0.25),
                     at::where(magnitude < 4, at::full_like(magnitude, 0.5), at::ones_like(magnitude)));
}

// Half a unit in the last place of E4M3, subnormals included.
at::Tensor e4m3HalfStep(const at::Tensor& magnitude) {
    return at::maximum(magnitude * std::ldexp(1.0, -4), at::full_like(magnitude, std::ldexp(1.0, -10)));
}

TEST(MicroscalingQuantizationTest, RoundTripStaysWithinHalfAStepOfTheClippedValue) {
    struct Case {
        QuantizationMode mode;
        std::int64_t groupSize;
        std::int64_t bits;
        std::int64_t columns;
    };
    at::manual_seed(17);
    for (const Case& testCase :
         {Case{QuantizationMode::mxfp4, 32, 4, 64}, Case{QuantizationMode::mxfp8, 32, 8, 96},
          Case{QuantizationMode::nvfp4, 16, 4, 48}}) {
        const std::string mode(quantizationModeName(testCase.mode));
        for (const at::ScalarType type : {at::kFloat, at::kBFloat16}) {
            const at::Tensor weight = (at::randn({2, 5, testCase.columns}) * 3).to(type);
            const QuantizedWeights packed =
                quantize(weight, testCase.groupSize, testCase.bits, testCase.mode);
            ASSERT_EQ(packed.weight.sizes(), at::IntArrayRef({2, 5, testCase.columns * testCase.bits / 32}))
                << mode;
            ASSERT_EQ(packed.scales.sizes(), at::IntArrayRef({2, 5, testCase.columns / testCase.groupSize}))
                << mode;
            const at::Tensor restored =
                dequantize(packed.weight, packed.scales, std::nullopt, testCase.groupSize, testCase.bits,
                           testCase.mode, at::kFloat);
            EXPECT_EQ(dequantize(packed.weight, packed.scales, std::nullopt, testCase.groupSize,
                                 testCase.bits, testCase.mode)
                          .scalar_type(),
                      at::kBFloat16);

            const at::Tensor bytes = packed.scales.to(at::kLong).flatten();
            std::vector<float> scaleValues;
            for (std::int64_t i = 0; i < bytes.numel(); ++i) {
                const auto byte = static_cast<std::uint8_t>(bytes[i].item<std::int64_t>());
                scaleValues.push_back(testCase.mode == QuantizationMode::nvfp4 ? decodeE4M3(byte)
                                                                               : decodeE8M0(byte));
            }
            const at::Tensor scale =
                at::tensor(scaleValues, at::kFloat).reshape(packed.scales.sizes()).unsqueeze(-1);
            const double largest = testCase.bits == 4 ? 6.0 : 448.0;
            const at::Tensor groups = weight.to(at::kFloat).view({2, 5, -1, testCase.groupSize});
            const at::Tensor clipped = at::maximum(at::minimum(groups, scale * largest), scale * -largest);
            const at::Tensor magnitude = clipped.abs() / scale;
            const at::Tensor bound =
                (testCase.bits == 4 ? e2m1HalfStep(magnitude) : e4m3HalfStep(magnitude)) * scale;
            const at::Tensor error = (restored.view(groups.sizes()) - clipped).abs();
            EXPECT_TRUE((error <= bound * 1.0001).all().item<bool>()) << mode << " " << type;
            // The scale is picked so that little of a group is clipped.
            EXPECT_LT((groups - clipped).abs().max().item<float>(), groups.abs().max().item<float>() * 0.5)
                << mode;
        }
    }
}

TEST(MicroscalingQuantizationTest, ProductEqualsTheDenseProductOfTheDequantizedWeight) {
    at::manual_seed(23);
    for (const QuantizationMode mode :
         {QuantizationMode::mxfp4, QuantizationMode::mxfp8, QuantizationMode::nvfp4}) {
        const MicroscalingFormat format = microscalingFormat(mode);
        const at::Tensor denseWeight = at::randn({12, 64});
        const QuantizedWeights packed = quantize(denseWeight, format.groupSize, format.bits, mode);
        const at::Tensor dense = dequantize(packed.weight, packed.scales, std::nullopt, format.groupSize,
                                            format.bits, mode, at::kFloat);
        const at::Tensor x = at::randn({2, 3, 64});
        const at::Tensor y = quantizedMatmulReference(x, packed.weight, packed.scales, std::nullopt,
                                                      format.groupSize, format.bits, mode);
        EXPECT_EQ(y.sizes(), at::IntArrayRef({2, 3, 12}));
        EXPECT_TRUE(at::allclose(y, at::matmul(x, dense.t()), 1e-5, 1e-5)) << quantizationModeName(mode);
        // The result keeps the input's type, whatever the scales are.
        EXPECT_EQ(quantizedMatmulReference(x.to(at::kBFloat16), packed.weight, packed.scales, std::nullopt,
                                           format.groupSize, format.bits, mode)
                      .scalar_type(),
                  at::kBFloat16);

        // A layer quantized from the dense weight holds no biases and computes the same product.
        const at::Tensor bias = at::randn({12});
        QuantizedLinear layer(denseWeight, bias, format.groupSize, format.bits, mode);
        EXPECT_FALSE(layer.hasBiases());
        EXPECT_EQ(treeFlatten(parameters(layer)).size(), 3U);  // weight, scales, bias
        EXPECT_TRUE(at::allclose(layer.forward(x), y + bias, 1e-5, 1e-5)) << quantizationModeName(mode);
    }
}

// nvfp4 with a global scale, against values computed by an independent numpy decoder (E2M1 table,
// E4M3 by enumerating its 256 codes, nearest-value encoders with the framework's tie rules) run
// under Debian's python3-numpy, all in float32: two experts of two rows of 16 codes, one scale byte
// per row (1.0, the subnormal 3·2^-9, -2.25 and 40), global scale 300, so every value is
// E2M1 · E4M3 · float32(300 / 2688). The codes came from numpy's default_rng(7).
struct GlobalScaleExperts {
    at::Tensor words = wordRows({{0xF1E54A8B, 0xA00641A9},
                                 {0xAF266A95, 0xE5AFCDBC},
                                 {0x940AF962, 0xC693565F},
                                 {0xD56A2742, 0x39A72DAB}},
                                2)
                           .reshape({2, 2, 2});
    at::Tensor scales = scaleBytes({0x38, 0x03, 0xC1, 0x5A}).reshape({2, 2, 1});
    at::Tensor globalScale = at::tensor(300.0F);
    at::Tensor values =
        at::tensor(
            {-0.16741072F,   -0.0F,          -0.11160714F,   0.22321428F,    0.33482143F,    -0.44642857F,
             0.05580357F,    -0.66964287F,   -0.05580357F,   -0.11160714F,   0.05580357F,    0.22321428F,
             0.44642857F,    0.0F,           0.0F,           -0.11160714F,   0.0019618443F,  -0.00032697406F,
             -0.0006539481F, 0.0026157924F,  0.0026157924F,  0.0006539481F,  -0.0039236885F, -0.0006539481F,
             -0.0013078962F, -0.0009809221F, -0.0019618443F, -0.0013078962F, -0.0039236885F, -0.0006539481F,
             0.0019618443F,  -0.0026157924F, -0.25111607F,   -1.0044643F,    0.12555803F,    1.5066965F,
             0.25111607F,    -0.0F,          -0.50223213F,   0.12555803F,    1.5066965F,     -0.75334823F,
             -1.0044643F,    -0.75334823F,   -0.37667412F,   0.12555803F,    -1.0044643F,    0.50223213F,
             2.232143F,      4.464286F,      13.392857F,     2.232143F,      -2.232143F,     8.928572F,
             6.6964283F,     -6.6964283F,    -3.3482141F,    -2.232143F,     -6.6964283F,    2.232143F,
             13.392857F,     -2.232143F,     -1.1160715F,    3.3482141F})
            .reshape({2, 2, 16});
};

// x[t][i] = ((7i + 3t) mod 11 − 5) / 4, exact in every type.
at::Tensor globalScaleInputs() {
    std::vector<float> x;
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 16; ++i) {
            x.push_back(static_cast<float>((i * 7 + t * 3) % 11 - 5) / 4.0F);
        }
    }
    return at::tensor(x).reshape({3, 16});
}

TEST(MicroscalingQuantizationTest, NVFP4GlobalScaleDequantizesAndMultipliesLikeAnIndependentDecoder) {
    const GlobalScaleExperts experts;
    const auto nvfp4 = QuantizationMode::nvfp4;
    const at::Tensor dense = dequantize(experts.words, experts.scales, std::nullopt, 16, 4, nvfp4, at::kFloat,
                                        experts.globalScale);
    EXPECT_TRUE(at::equal(dense, experts.values)) << dense - experts.values;
    // Scale times code is exact in bfloat16, so the one rounding left is the factor's.
    const at::Tensor half = dequantize(experts.words, experts.scales, std::nullopt, 16, 4, nvfp4,
                                       std::nullopt, experts.globalScale);
    EXPECT_EQ(half.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::equal(half, experts.values.to(at::kBFloat16)));
    // Without the global scale the same bytes give the values 2688 / 300 times larger.
    EXPECT_TRUE(
        at::allclose(dequantize(experts.words, experts.scales, std::nullopt, 16, 4, nvfp4, at::kFloat),
                     experts.values * (2688.0 / 300.0), 1e-5, 0));

    // Routes (token, expert) = (0, 1), (1, 0), (2, 1), from the same numpy run in float64.
    const at::Tensor x = globalScaleInputs();
    const at::Tensor rhs = at::tensor({1, 0, 1}, at::kLong);
    const at::Tensor gathered =
        at::tensor({-1.0672431F, 2.7901773F, 0.18136168F, -0.0053950716F, 0.12555814F, 2.2321439F})
            .reshape({3, 1, 2});
    const at::Tensor tokens = x.unsqueeze(1);
    const auto expectGathered = [&](const at::Tensor& y, const char* label) {
        ASSERT_EQ(y.sizes(), gathered.sizes()) << label;
        EXPECT_TRUE(at::allclose(y.to(at::kFloat), gathered, 1e-5, 1e-6)) << label << "\n" << y;
    };
    expectGathered(gatherQuantizedMatmul(tokens, experts.words, experts.scales, std::nullopt, std::nullopt,
                                         rhs, true, 16, 4, nvfp4, false, experts.globalScale),
                   "gathered");
    for (const bool dequantizedFallback : {false, true}) {
        expectGathered(
            portableGatherQuantizedMM(tokens, experts.words, experts.scales, std::nullopt, rhs, true, 16, 4,
                                      nvfp4, false, dequantizedFallback, experts.globalScale),
            dequantizedFallback ? "dequantized fallback" : "portable");
    }
    const at::Tensor expertOne = gathered.select(1, 0).index_select(0, at::tensor({0, 2}, at::kLong));
    const at::Tensor rows = x.index_select(0, at::tensor({0, 2}, at::kLong));
    const at::Tensor product = quantizedMatmul(rows, experts.words[1], experts.scales[1], std::nullopt, 16, 4,
                                               nvfp4, experts.globalScale);
    EXPECT_TRUE(at::allclose(product, expertOne, 1e-5, 1e-6)) << product;

    // The layer keeps the global scale as an attribute, not a parameter, and applies it.
    const at::Tensor bias = at::tensor({0.5F, -2.0F});
    for (const bool portable : {false, true}) {
        std::unique_ptr<QuantizedLinear> layer;
        if (portable) {
            layer = std::make_unique<PortableQuantizedLinear>(
                experts.words[1], bias, experts.scales[1], std::nullopt, 16, 4, nvfp4, experts.globalScale);
        } else {
            layer = std::make_unique<QuantizedLinear>(experts.words[1], bias, experts.scales[1], std::nullopt,
                                                      16, 4, nvfp4, experts.globalScale);
        }
        ASSERT_TRUE(layer->globalScale().has_value());
        EXPECT_EQ(treeFlatten(parameters(*layer)).size(), 3U);  // weight, scales, bias
        EXPECT_TRUE(at::allclose(layer->forward(rows), expertOne + bias, 1e-5, 1e-6)) << portable;
    }
}

TEST(MicroscalingQuantizationTest, NVFP4QuantizesGroupScalesInUnitsOfTheGlobalScale) {
    // w[r][i] = ((5i + 13r) mod 17 − 8) · 0.9375, the second group of row r scaled by 0.01 · (r + 1),
    // computed in double and stored as float32; the global scale is the largest magnitude, 7.5. The
    // words and bytes are the numpy encoder's (see GlobalScaleExperts): the largest groups take the
    // largest E4M3 value 448 (0x7E), the small ones 0x49 (4.5) and 0x51 (9).
    std::vector<float> values;
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 32; ++i) {
            const double weight = ((i * 5 + r * 13) % 17 - 8) * 0.9375 * (i < 16 ? 1.0 : 0.01 * (r + 1));
            values.push_back(static_cast<float>(weight));
        }
    }
    const at::Tensor weight = at::tensor(values).reshape({2, 32});
    const at::Tensor globalScale = at::tensor(7.5F);
    const QuantizedWeights packed = quantize(weight, 16, 4, QuantizationMode::nvfp4, globalScale);
    EXPECT_TRUE(at::equal(packed.weight, wordRows({{0xF60E73CF, 0x9E61D74B, 0x60E73CF5, 0xE61D74BF},
                                                   {0x61D74BF6, 0xE73CF59E, 0x1D74BF60, 0x73CF59E6}},
                                                  4)))
        << packed.weight;
    EXPECT_TRUE(at::equal(packed.scales, scaleBytes({0x7E, 0x49, 0x7E, 0x51}).reshape({2, 2})))
        << packed.scales;
    EXPECT_FALSE(packed.biases.defined());

    // A layer quantized from the dense weight holds the same arrays and applies the scale it kept.
    QuantizedLinear layer(weight, std::nullopt, 16, 4, QuantizationMode::nvfp4, globalScale);
    ASSERT_TRUE(layer.globalScale().has_value());
    EXPECT_TRUE(at::equal(layer.weight, packed.weight));
    EXPECT_TRUE(at::equal(layer.scales, packed.scales));
    const at::Tensor restored = dequantize(packed.weight, packed.scales, std::nullopt, 16, 4,
                                           QuantizationMode::nvfp4, at::kFloat, globalScale);
    EXPECT_TRUE(at::equal(layer.forward(at::eye(32)), restored.t()));
    // 448 units of 7.5 / 2688 make the largest group's scale 1.25, so its -7.5 comes back.
    EXPECT_FLOAT_EQ(restored[0][0].item<float>(), -7.5F);
}

TEST(MicroscalingQuantizationTest, RefusesWhatTheFormatsCannotHold) {
    const auto expectCase = [](QuantizationErrorCase expected, const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const QuantizationError& error) {
            EXPECT_EQ(error.errorCase(), expected) << error.what();
        }
    };
    const at::Tensor weight = at::randn({4, 64});
    const QuantizedWeights packed = quantize(weight, 32, 4, QuantizationMode::mxfp4);
    using Mode = QuantizationMode;
    expectCase(QuantizationErrorCase::unsupportedGroupSize, [&] { quantize(weight, 64, 4, Mode::mxfp4); });
    expectCase(QuantizationErrorCase::unsupportedGroupSize, [&] { quantize(weight, 32, 4, Mode::nvfp4); });
    expectCase(QuantizationErrorCase::unsupportedGroupSize, [&] { quantize(weight, 16, 8, Mode::mxfp8); });
    expectCase(QuantizationErrorCase::unsupportedBits, [&] { quantize(weight, 32, 8, Mode::mxfp4); });
    expectCase(QuantizationErrorCase::unsupportedBits, [&] { quantize(weight, 32, 4, Mode::mxfp8); });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        quantize(at::randn({4, 24}), 16, 4, Mode::nvfp4);
    });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] { quantize(at::randn({32}), 32, 4, Mode::mxfp4); });
    expectCase(QuantizationErrorCase::unsupportedDType,
               [&] { quantize(weight.to(at::kInt), 32, 8, Mode::mxfp8); });
    expectCase(QuantizationErrorCase::unsupportedMode, [] { microscalingFormat(Mode::affine); });
    // These modes have no biases, byte scales only, one scale per group.
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        dequantize(packed.weight, packed.scales, packed.scales.to(at::kFloat), 32, 4, Mode::mxfp4);
    });
    expectCase(QuantizationErrorCase::unsupportedDType, [&] {
        dequantize(packed.weight, packed.scales.to(at::kFloat), std::nullopt, 32, 4, Mode::mxfp4);
    });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        dequantize(packed.weight, packed.scales.narrow(1, 0, 1), std::nullopt, 32, 4, Mode::mxfp4);
    });
    expectCase(QuantizationErrorCase::unsupportedBits,
               [&] { dequantize(packed.weight, packed.scales, std::nullopt, 32, 8, Mode::mxfp4); });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        quantizedMatmulReference(at::randn({2, 32}), packed.weight, packed.scales, std::nullopt, 32, 4,
                                 Mode::mxfp4);
    });
    // Only nvfp4 has a global scale, and it is one floating value; no kernel path ignores one.
    const at::Tensor scale = at::tensor(2.0F);
    expectCase(QuantizationErrorCase::unsupportedMode, [&] {
        dequantize(packed.weight, packed.scales, std::nullopt, 32, 4, Mode::mxfp4, std::nullopt, scale);
    });
    expectCase(QuantizationErrorCase::unsupportedMode, [&] { quantize(weight, 64, 4, Mode::affine, scale); });
    const QuantizedWeights affine = quantize(weight, 64, 4);
    expectCase(QuantizationErrorCase::unsupportedMode, [&] {
        quantizedMatmul(at::randn({2, 64}), affine.weight, affine.scales, affine.biases, 64, 4, Mode::affine,
                        scale);
    });
    const QuantizedWeights nvfp4 = quantize(weight, 16, 4, Mode::nvfp4);
    expectCase(QuantizationErrorCase::unsupportedDType, [&] {
        dequantize(nvfp4.weight, nvfp4.scales, std::nullopt, 16, 4, Mode::nvfp4, std::nullopt,
                   at::tensor(2, at::kInt));
    });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        dequantize(nvfp4.weight, nvfp4.scales, std::nullopt, 16, 4, Mode::nvfp4, std::nullopt,
                   at::tensor({2.0F, 3.0F}));
    });
}

}  // namespace
}  // namespace zandrel
