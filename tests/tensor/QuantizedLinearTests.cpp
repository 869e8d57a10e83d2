#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"

namespace zandrel {
namespace {

std::vector<std::string> names(const FlatParameters& parameters) {
    std::vector<std::string> result;
    for (const auto& [name, tensor] : parameters) {
        result.push_back(name);
    }
    return result;
}

TEST(PortableQuantizedLinearTest, ForwardEqualsTheDenseProductOfTheDequantizedWeight) {
    at::manual_seed(3);
    for (const std::int64_t bits : {3, 4, 8}) {
        const QuantizedWeights packed = quantize(at::randn({16, 128}), 64, bits);
        const at::Tensor bias = at::randn({16});
        PortableQuantizedLinear layer(packed.weight, bias, packed.scales, packed.biases, 64, bits);
        const at::Tensor dense = dequantize(packed.weight, packed.scales, packed.biases, 64, bits);
        const at::Tensor x = at::randn({5, 128});
        EXPECT_TRUE(at::allclose(layer.forward(x), at::matmul(x, dense.t()) + bias, 1e-5, 1e-5)) << bits;
        EXPECT_EQ(layer.shape(), std::make_pair(std::int64_t{16}, std::int64_t{128}));
    }
}

TEST(PortableQuantizedLinearTest, HoldsFrozenParametersInTheCheckpointOrder) {
    const QuantizedWeights packed = quantize(at::randn({8, 64}), 32, 4);
    PortableQuantizedLinear withAll(packed.weight, at::zeros({8}), packed.scales, packed.biases, 32, 4);
    EXPECT_EQ(names(treeFlatten(parameters(withAll))),
              (std::vector<std::string>{"weight", "scales", "biases", "bias"}));
    EXPECT_TRUE(treeFlatten(trainableParameters(withAll)).empty());
    EXPECT_EQ(withAll.groupSize(), 32);
    EXPECT_EQ(withAll.bits(), 4);
    EXPECT_EQ(withAll.mode(), QuantizationMode::affine);

    PortableQuantizedLinear bare(packed.weight, std::nullopt, packed.scales, std::nullopt, 32, 4);
    EXPECT_EQ(names(treeFlatten(parameters(bare))), (std::vector<std::string>{"weight", "scales"}));
    EXPECT_FALSE(bare.hasBiases());
    EXPECT_FALSE(bare.bias.defined());
}

TEST(PortableQuantizedLinearTest, QuantizesADenseWeightAndReplacesALinearInANetwork) {
    struct Block : Module {
        Block() { registerChild("proj", proj, std::make_shared<Linear>(64, 8)); }
        std::shared_ptr<Linear> proj;
    };
    Block block;
    const at::Tensor x = at::randn({3, 64});
    const at::Tensor denseOutput = block.proj->forward(x);
    auto quantized = std::make_shared<PortableQuantizedLinear>(block.proj->weight, block.proj->bias, 64, 8);
    updateModules(block, {{"proj", quantized}});
    EXPECT_EQ(block.proj.get(), quantized.get());
    // 8-bit codes keep the product within a few hundredths of the dense one.
    EXPECT_TRUE(at::allclose(block.proj->forward(x), denseOutput, 0.0, 0.05));
}

}  // namespace
}  // namespace zandrel
