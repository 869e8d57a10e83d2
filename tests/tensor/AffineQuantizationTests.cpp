#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {
namespace {

// Packed words as the files hold them: unsigned 32-bit values in int32 storage.
at::Tensor wordsOf(const std::vector<std::uint32_t>& values) {
    std::vector<std::int32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(std::uint32_t));
    return at::tensor(bits, at::kInt).unsqueeze(0);
}

// One row of 32 codes: the given ones first, zeros after.
at::Tensor rowOfCodes(std::vector<std::int64_t> leading) {
    leading.resize(32, 0);
    return at::tensor(leading, at::kLong).unsqueeze(0);
}

std::vector<std::uint32_t> wordValues(const at::Tensor& words) {
    const at::Tensor flat = words.contiguous().flatten();
    std::vector<std::uint32_t> values(static_cast<std::size_t>(flat.numel()));
    std::memcpy(values.data(), flat.data_ptr<std::int32_t>(), values.size() * sizeof(std::uint32_t));
    return values;
}

// Hand-computed words: codes form one little-endian bit stream per row, so 3-, 5- and 6-bit codes
// straddle word boundaries and set the words' sign bits.
TEST(AffineQuantizationTest, PacksCodesInTheFrameworkLayout) {
    struct Case {
        std::int64_t bits;
        std::vector<std::int64_t> codes;
        std::vector<std::uint32_t> words;
    };
    std::vector<std::int64_t> threeBitCycle;
    for (int repeat = 0; repeat < 4; ++repeat) {
        threeBitCycle.insert(threeBitCycle.end(), {1, 2, 3, 4, 5, 6, 7, 0});
    }
    std::vector<std::int64_t> straddling3(11, 0);
    straddling3[10] = 7;
    std::vector<std::int64_t> straddling5(7, 0);
    straddling5[6] = 31;
    const std::vector<Case> cases = {
        {4, {0, 2, 5, 8, 10, 11, 12, 15}, {0xFCBA8520, 0, 0, 0}},
        {8, {1, 2, 3, 4}, {0x04030201, 0, 0, 0, 0, 0, 0, 0}},
        {2, {3, 0, 1, 2}, {0x00000093, 0}},
        {3, threeBitCycle, {0xD11F58D1, 0x58D11F58, 0x1F58D11F}},
        {3, straddling3, {0xC0000000, 0x00000001, 0}},
        {5, straddling5, {0xC0000000, 0x00000007, 0, 0, 0}},
        {6, {1, 2, 3, 4}, {0x00103081, 0, 0, 0, 0, 0}},
    };
    for (const auto& testCase : cases) {
        const at::Tensor codes = rowOfCodes(testCase.codes);
        const at::Tensor words = packCodes(codes, testCase.bits);
        EXPECT_EQ(words.scalar_type(), at::kInt);
        EXPECT_EQ(wordValues(words), testCase.words) << testCase.bits << " bits";
        EXPECT_TRUE(at::equal(unpackCodes(wordsOf(testCase.words), testCase.bits), codes.to(at::kInt)))
            << testCase.bits << " bits";
    }
}

TEST(AffineQuantizationTest, PackingRoundTripsEveryCodeOfEveryWidth) {
    for (const std::int64_t bits : {2, 3, 4, 5, 6, 8}) {
        const at::Tensor codes = at::randint(0, std::int64_t{1} << bits, {3, 2, 128}, at::kLong);
        const at::Tensor words = packCodes(codes, bits);
        EXPECT_EQ(words.sizes(), at::IntArrayRef({3, 2, 128 * bits / 32}));
        EXPECT_TRUE(at::equal(unpackCodes(words, bits), codes.to(at::kInt))) << bits << " bits";
    }
}

// One group of 32 values: the listed ones first, zeros after.
at::Tensor groupOf(std::vector<float> leading) {
    leading.resize(32, 0.0F);
    return at::tensor(leading, at::kFloat).unsqueeze(0);
}

TEST(AffineQuantizationTest, PicksTheEdgeAsBiasAndRoundsHalvesToEven) {
    // Minimum of the larger magnitude: positive scale, the minimum is the bias. 0.25 and -0.75 fall
    // on half steps and round to the even code.
    const QuantizedWeights low = quantize(groupOf({-1.0F, 0.5F, -0.75F, 0.25F}), 32, 4);
    EXPECT_FLOAT_EQ(low.scales.item<float>(), 0.1F);
    EXPECT_FLOAT_EQ(low.biases.item<float>(), -1.0F);
    at::Tensor codes = unpackCodes(low.weight, 4);
    EXPECT_TRUE(at::equal(codes.narrow(1, 0, 5), at::tensor({0, 15, 2, 12, 10}, at::kInt).unsqueeze(0)))
        << codes;

    // Maximum of the larger magnitude: negative scale, the maximum is the bias.
    const QuantizedWeights high = quantize(groupOf({1.0F, -0.5F}), 32, 4);
    EXPECT_FLOAT_EQ(high.scales.item<float>(), -0.1F);
    EXPECT_FLOAT_EQ(high.biases.item<float>(), 1.0F);
    codes = unpackCodes(high.weight, 4);
    EXPECT_TRUE(at::equal(codes.narrow(1, 0, 3), at::tensor({0, 15, 10}, at::kInt).unsqueeze(0))) << codes;

    // A zero group keeps the smallest negative scale and dequantizes to zeros.
    const QuantizedWeights zero = quantize(at::zeros({1, 32}), 32, 4);
    EXPECT_FLOAT_EQ(zero.scales.item<float>(), -1e-7F);
    EXPECT_FLOAT_EQ(zero.biases.item<float>(), 0.0F);
    EXPECT_TRUE(at::equal(dequantize(zero.weight, zero.scales, zero.biases, 32, 4), at::zeros({1, 32})));

    // A constant group comes back exactly.
    const at::Tensor constant = at::full({1, 32}, 0.3F);
    const QuantizedWeights packed = quantize(constant, 32, 4);
    EXPECT_TRUE(at::equal(dequantize(packed.weight, packed.scales, packed.biases, 32, 4), constant));
}

TEST(AffineQuantizationTest, RoundTripStaysWithinOneStepForEveryWidthAndGroupSize) {
    at::manual_seed(7);
    const at::Tensor weight = at::randn({2, 8, 256});
    for (const std::int64_t bits : {2, 3, 4, 5, 6, 8}) {
        for (const std::int64_t groupSize : {32, 64, 128}) {
            const QuantizedWeights packed = quantize(weight, groupSize, bits);
            ASSERT_EQ(packed.weight.sizes(), at::IntArrayRef({2, 8, 256 * bits / 32}));
            ASSERT_EQ(packed.scales.sizes(), at::IntArrayRef({2, 8, 256 / groupSize}));
            const at::Tensor restored =
                dequantize(packed.weight, packed.scales, packed.biases, groupSize, bits);
            ASSERT_EQ(restored.scalar_type(), at::kFloat);
            // Rescaling the edge onto a whole step can shorten the far end of the range by at most
            // one step, so no value is further than one step from its original.
            const at::Tensor error = (restored - weight).abs().view({2, 8, -1, groupSize});
            const at::Tensor step = packed.scales.abs().unsqueeze(-1);
            EXPECT_TRUE((error <= step * 1.0001 + 1e-6).all().item<bool>())
                << bits << " bits, groups of " << groupSize;
            // Finer codes are closer.
            if (bits == 8) {
                EXPECT_LT(error.max().item<float>(), 0.05F) << groupSize;
            }
        }
    }
}

TEST(AffineQuantizationTest, HalfWidthWeightsKeepTheirTypeThroughTheRoundTrip) {
    const at::Tensor weight = at::randn({4, 64}).to(at::kBFloat16);
    const QuantizedWeights packed = quantize(weight, 64, 8);
    EXPECT_EQ(packed.scales.scalar_type(), at::kBFloat16);
    EXPECT_EQ(packed.biases.scalar_type(), at::kBFloat16);
    EXPECT_EQ(dequantize(packed.weight, packed.scales, packed.biases, 64, 8).scalar_type(), at::kBFloat16);
    EXPECT_EQ(
        dequantize(packed.weight, packed.scales, packed.biases, 64, 8, QuantizationMode::affine, at::kFloat)
            .scalar_type(),
        at::kFloat);
}

TEST(AffineQuantizationTest, RefusesWhatTheLayoutCannotHold) {
    const at::Tensor weight = at::randn({4, 64});
    const QuantizedWeights packed = quantize(weight, 32, 4);
    const auto expectCase = [](QuantizationErrorCase expected, const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const QuantizationError& error) {
            EXPECT_EQ(error.errorCase(), expected) << error.what();
        }
    };
    expectCase(QuantizationErrorCase::unsupportedBits, [&] { quantize(weight, 32, 7); });
    expectCase(QuantizationErrorCase::unsupportedGroupSize, [&] { quantize(weight, 16, 4); });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] { quantize(at::randn({4, 48}), 32, 4); });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] { quantize(at::randn({64}), 32, 4); });
    expectCase(QuantizationErrorCase::unsupportedDType, [&] { quantize(weight.to(at::kInt), 32, 4); });
    expectCase(QuantizationErrorCase::shapeMismatch,
               [&] { dequantize(packed.weight, packed.scales, packed.biases, 64, 4); });
    expectCase(QuantizationErrorCase::shapeMismatch,
               [&] { dequantize(packed.weight, packed.scales, std::nullopt, 32, 4); });
    expectCase(QuantizationErrorCase::unsupportedDType,
               [&] { dequantize(packed.weight.to(at::kLong), packed.scales, packed.biases, 32, 4); });
    expectCase(QuantizationErrorCase::shapeMismatch, [&] {
        quantizedMatmul(at::randn({2, 32}), packed.weight, packed.scales, packed.biases, 32, 4);
    });
}

TEST(AffineQuantizationTest, ProductEqualsTheDenseProductOfTheDequantizedWeight) {
    at::manual_seed(11);
    const QuantizedWeights packed = quantize(at::randn({24, 128}), 64, 4);
    const at::Tensor dense = dequantize(packed.weight, packed.scales, packed.biases, 64, 4);
    const at::Tensor x = at::randn({2, 3, 128});
    const at::Tensor y = quantizedMatmul(x, packed.weight, packed.scales, packed.biases, 64, 4);
    EXPECT_EQ(y.sizes(), at::IntArrayRef({2, 3, 24}));
    EXPECT_TRUE(at::allclose(y, at::matmul(x, dense.t()), 1e-5, 1e-5));
    // The result takes the wider of the input and scale types.
    EXPECT_EQ(quantizedMatmul(x.to(at::kBFloat16), packed.weight, packed.scales, packed.biases, 64, 4)
                  .scalar_type(),
              at::kFloat);
}

}  // namespace
}  // namespace zandrel
