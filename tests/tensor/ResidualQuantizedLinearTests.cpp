#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kInputs = 64;
constexpr std::int64_t kOutputs = 8;

struct Factors {
    std::optional<at::Tensor> down;
    std::optional<at::Tensor> up;
};

TEST(ResidualQuantizedLinearTest, AddsTheLowRankCorrectionWhenTheFactorsFit) {
    at::manual_seed(5);
    const QuantizedWeights packed = quantize(at::randn({kOutputs, kInputs}), 32, 4);
    const at::Tensor down = at::randn({3, kInputs});
    const at::Tensor up = at::randn({kOutputs, 3});
    const at::Tensor x = at::randn({2, kInputs});
    const at::Tensor plain = x.matmul(dequantize(packed.weight, packed.scales, packed.biases, 32, 4).t());
    const at::Tensor corrected = plain + x.matmul(down.t()).matmul(up.t());

    struct Case {
        std::string label;
        Factors factors;
        bool corrected;
    };
    const std::vector<Case> cases = {
        {"upright", {down, up}, true},
        {"transposed", {down.t(), up.t()}, true},
        {"ranks 8 and 16", {at::randn({8, kInputs}), at::randn({kOutputs, 16})}, false},
        {"down only", {down, std::nullopt}, false},
        {"up only", {std::nullopt, up}, false},
        {"down of another width", {at::randn({3, kInputs + 1}), up}, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        ResidualQuantizedLinear layer(packed.weight, std::nullopt, packed.scales, packed.biases, 32, 4,
                                      QuantizationMode::affine, testCase.factors.down, testCase.factors.up);
        EXPECT_EQ(layer.hasResidual(), testCase.corrected);
        EXPECT_TRUE(at::allclose(layer.forward(x), testCase.corrected ? corrected : plain, 1e-4, 1e-4));
        EXPECT_TRUE(treeFlatten(trainableParameters(layer)).empty());
    }

    ResidualQuantizedLinear zero(packed.weight, std::nullopt, packed.scales, packed.biases, 32, 4,
                                 QuantizationMode::affine, at::zeros({3, kInputs}), at::zeros({kOutputs, 3}));
    EXPECT_TRUE(at::allclose(zero.forward(x), plain, 1e-5, 1e-5));
    std::vector<std::string> names;
    for (const auto& [name, tensor] : treeFlatten(parameters(zero))) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"weight", "scales", "biases", "svd_down", "svd_up"}));

    // The correction is computed in float32 and joins the product in the input's width.
    const at::Tensor half = x.to(at::kHalf);
    ResidualQuantizedLinear layer(packed.weight, std::nullopt, packed.scales.to(at::kHalf),
                                  packed.biases.to(at::kHalf), 32, 4, QuantizationMode::affine, down, up);
    EXPECT_EQ(layer.forward(half).scalar_type(), at::kHalf);
    EXPECT_TRUE(at::allclose(layer.forward(half).to(at::kFloat), corrected, 0.05, 0.05));
}

TEST(ResidualQuantizedLinearTest, RefusesWeightsItCannotRead) {
    const QuantizedWeights packed = quantize(at::randn({kOutputs, kInputs}), 32, 4);
    EXPECT_THROW(ResidualQuantizedLinear(packed.weight.flatten(), std::nullopt, packed.scales, packed.biases,
                                         32, 4, QuantizationMode::affine, std::nullopt, std::nullopt),
                 QuantizationError);
    EXPECT_THROW(ResidualQuantizedLinear(packed.weight, std::nullopt, packed.scales, packed.biases, 32, 0,
                                         QuantizationMode::affine, std::nullopt, std::nullopt),
                 QuantizationError);
}

}  // namespace
}  // namespace zandrel
