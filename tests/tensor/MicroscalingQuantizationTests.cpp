#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/MicroscalingQuantization.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedLinear.hpp"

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
}

}  // namespace
}  // namespace zandrel
