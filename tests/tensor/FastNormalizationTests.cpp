#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/FastNormalization.hpp"

namespace zandrel {
namespace {

constexpr float kEps = 1e-5F;

TEST(FastNormalizationTest, MatchesThePlainFormulasWithAndWithoutParameters) {
    at::manual_seed(5);
    const at::Tensor x = at::randn({3, 7, 16}) * 4 + 1;
    const at::Tensor weight = at::randn({16});
    const at::Tensor bias = at::randn({16});
    const at::Tensor rms = x * (x.pow(2).mean(-1, /*keepdim=*/true) + kEps).rsqrt();
    EXPECT_TRUE(at::allclose(rmsNorm(x, std::nullopt, kEps), rms, 1e-5, 1e-6));
    EXPECT_TRUE(at::allclose(rmsNorm(x, weight, kEps), rms * weight, 1e-5, 1e-6));

    // An undefined tensor stands for an absent parameter on both sides.
    struct Case {
        at::Tensor weight;
        at::Tensor bias;
    };
    for (const Case& testCase : {Case{}, Case{weight, {}}, Case{{}, bias}, Case{weight, bias}}) {
        const at::Tensor expected = at::layer_norm(x, {16}, testCase.weight, testCase.bias, kEps);
        EXPECT_TRUE(at::allclose(layerNorm(x, testCase.weight, testCase.bias, kEps), expected, 1e-5, 1e-5))
            << testCase.weight.defined() << testCase.bias.defined();
    }
}

TEST(FastNormalizationTest, NormalisesInFloatAndReturnsTheParametersType) {
    at::manual_seed(6);
    const at::Tensor x = (at::randn({4, 32}) * 100).to(at::kBFloat16);
    const at::Tensor weight = at::randn({32}).to(at::kBFloat16);
    const at::Tensor x32 = x.to(at::kFloat);
    const at::Tensor normalised = x32 * (x32.pow(2).mean(-1, /*keepdim=*/true) + kEps).rsqrt();

    const at::Tensor y = rmsNorm(x, weight, kEps);
    EXPECT_EQ(y.scalar_type(), at::kBFloat16);
    // The normalised values are rounded to bfloat16 once, then scaled by the bfloat16 weight.
    EXPECT_TRUE(
        at::allclose(y.to(at::kFloat), (normalised.to(at::kBFloat16) * weight).to(at::kFloat), 1e-2, 1e-3));
    EXPECT_EQ(layerNorm(x, weight, weight, kEps).scalar_type(), at::kBFloat16);
    // A float32 weight promotes the result.
    EXPECT_EQ(rmsNorm(x, weight.to(at::kFloat), kEps).scalar_type(), at::kFloat);
    EXPECT_EQ(layerNorm(x, std::nullopt, weight.to(at::kFloat), kEps).scalar_type(), at::kFloat);
}

TEST(FastNormalizationTest, ARowOfZerosStaysFinite) {
    const at::Tensor x = at::cat({at::zeros({1, 8}), at::ones({1, 8})});
    const at::Tensor bias = at::full({8}, 0.5F);
    EXPECT_TRUE(at::equal(rmsNorm(x, std::nullopt, kEps)[0], at::zeros({8})));
    EXPECT_TRUE(at::equal(layerNorm(x, std::nullopt, bias, kEps)[0], bias));
    // A constant row has no spread either.
    EXPECT_TRUE(at::equal(layerNorm(x, std::nullopt, bias, kEps)[1], bias));
}

TEST(FastNormalizationTest, FusedRMSNormKeepsAFloatScaleAndTheInputType) {
    at::manual_seed(8);
    const at::Tensor x = at::randn({2, 3, 24}).to(at::kBFloat16);
    const FusedRMSNorm centred(at::zeros({24}, at::kBFloat16), kEps, /*centered=*/true);
    EXPECT_EQ(centred.scale().scalar_type(), at::kFloat);
    const at::Tensor y = centred(x);
    EXPECT_EQ(y.scalar_type(), at::kBFloat16);
    // Weight 0 stored as an offset from one is the unit weight.
    EXPECT_TRUE(at::equal(y, rmsNorm(x.to(at::kFloat), at::ones({24}), kEps).to(at::kBFloat16)));
    EXPECT_TRUE(at::equal(y, FusedRMSNorm(at::ones({24}), kEps)(x)));

    const at::Tensor weight = at::randn({24});
    const at::Tensor x32 = at::randn({5, 24});
    EXPECT_TRUE(at::allclose(FusedRMSNorm(weight, kEps)(x32), rmsNorm(x32, weight, kEps)));
    EXPECT_TRUE(at::allclose(FusedRMSNorm(weight, kEps, true)(x32), rmsNorm(x32, weight + 1, kEps)));
}

TEST(FastNormalizationTest, RefusesParametersThatDoNotFitTheLastAxis) {
    const at::Tensor x = at::randn({2, 8});
    EXPECT_THROW(rmsNorm(x, at::ones({7}), kEps), std::invalid_argument);
    EXPECT_THROW(rmsNorm(x, at::ones({1, 8}), kEps), std::invalid_argument);
    EXPECT_THROW(layerNorm(x, std::nullopt, at::ones({9}), kEps), std::invalid_argument);
    EXPECT_THROW(rmsNorm(at::scalar_tensor(1.0), std::nullopt, kEps), std::invalid_argument);
}

}  // namespace
}  // namespace zandrel
