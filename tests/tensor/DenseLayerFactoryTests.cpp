#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/JsonRead.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/Conv2d.hpp"
#include "tensor/DenseLayerFactory.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/PreQuantizedEmbedding.hpp"
#include "tensor/PreQuantizedModelLoader.hpp"
#include "tensor/QuantizedWeightLoader.hpp"
#include "tensor/SafetensorsFileWriter.hpp"

namespace zandrel {
namespace {

// The tensors of one quantized projection at `path`.
void addQuantized(TensorMap& arrays, const std::string& path, const at::Tensor& dense, std::int64_t groupSize,
                  std::int64_t bits) {
    const QuantizedWeights packed = quantize(dense, groupSize, bits);
    arrays[path + ".weight"] = packed.weight;
    arrays[path + ".scales"] = packed.scales;
    arrays[path + ".biases"] = packed.biases;
}

TEST(DenseLayerFactoryTest, BuildsQuantizedLayersFromStoredTensorsWhateverTheAskedDimensions) {
    TensorMap arrays;
    const at::Tensor dense = at::randn({16, 64});
    addQuantized(arrays, "blocks.0.proj", dense, 64, 4);
    const DenseLayerFactory factory{arrays, QuantizationConfig{4, 64}};
    EXPECT_TRUE(factory.isQuantized("blocks.0.proj"));

    const auto layer = factory.makeDenseLayer("blocks.0.proj", 999, 999, /*bias=*/true);
    const auto* quantized = dynamic_cast<const PortableQuantizedLinear*>(layer.get());
    ASSERT_NE(quantized, nullptr);
    EXPECT_EQ(quantized->bits(), 4);
    EXPECT_EQ(quantized->groupSize(), 64);
    EXPECT_EQ(quantized->mode(), QuantizationMode::affine);
    EXPECT_EQ(layer->shape(), std::make_pair(std::int64_t{16}, std::int64_t{64}));
    // The bias flag asks for a bias that is not stored: the layer has none.
    EXPECT_FALSE(layer->bias.defined());
    // Built from the stored tensors themselves, not from copies.
    EXPECT_EQ(layer->weight.data_ptr(), arrays["blocks.0.proj.weight"].data_ptr());
}

TEST(DenseLayerFactoryTest, FallsBackToPlainLayersAsStored) {
    TensorMap arrays;
    addQuantized(arrays, "q", at::randn({8, 64}), 64, 4);
    arrays["dense.weight"] = at::randn({3, 5});
    arrays["dense.bias"] = at::randn({3});
    arrays["scalesOnly.scales"] = at::randn({3, 1});

    // Quantized tensors without a configuration: a plain layer of the asked size, taking the packed
    // weight unchecked (the caller's verifying update reports it).
    const DenseLayerFactory unconfigured{arrays, std::nullopt};
    const auto plain = unconfigured.makeDenseLayer("q", 64, 8, false);
    EXPECT_EQ(typeid(*plain), typeid(Linear));
    EXPECT_TRUE(at::equal(plain->weight, arrays["q.weight"]));

    const DenseLayerFactory factory{arrays, QuantizationConfig{4, 64}};
    const auto loaded = factory.makeDenseLayer("dense", 5, 3, true);
    EXPECT_TRUE(at::equal(loaded->weight, arrays["dense.weight"]));
    EXPECT_TRUE(at::equal(loaded->bias, arrays["dense.bias"]));
    const auto withoutBias = factory.makeDenseLayer("dense", 5, 3, false);
    EXPECT_FALSE(withoutBias->bias.defined());

    EXPECT_FALSE(factory.isQuantized("scalesOnly"));
    EXPECT_EQ(typeid(*factory.makeDenseLayer("scalesOnly", 4, 2, true)), typeid(Linear));
    const auto fresh = DenseLayerFactory::standard().makeDenseLayer("anything", 4, 2, true);
    EXPECT_EQ(fresh->shape(), std::make_pair(std::int64_t{2}, std::int64_t{4}));
    EXPECT_TRUE(fresh->bias.defined());
}

TEST(DenseLayerFactoryTest, PairReadsOnlyItsTwoPaths) {
    TensorMap arrays;
    addQuantized(arrays, "mlp.0", at::randn({32, 64}), 32, 8);
    arrays["mlp.1.weight"] = at::randn({4, 32});
    arrays["mlp.10.weight"] = at::randn({7, 7});
    const DenseLayerFactory factory{arrays, QuantizationConfig{8, 32}};
    const auto [first, second] = factory.makeDenseLayerPair("mlp", 64, 32, 4, false);
    EXPECT_NE(dynamic_cast<const QuantizedLinear*>(first.get()), nullptr);
    EXPECT_TRUE(at::equal(second->weight, arrays["mlp.1.weight"]));
}

TEST(PreQuantizedEmbeddingTest, LooksUpRowsAndProjectsThroughThePackedTable) {
    const at::Tensor table = at::randn({10, 64});
    const QuantizedWeights packed = quantize(table, 32, 8);
    PreQuantizedEmbedding embedding(packed.weight, packed.scales, packed.biases, 32, 8);
    const at::Tensor dense = dequantize(packed.weight, packed.scales, packed.biases, 32, 8);
    const at::Tensor ids = at::tensor({1, 2, 3, 9, 0, 1}, at::kLong).view({2, 3});
    const at::Tensor rows = embedding.forward(ids);
    EXPECT_EQ(rows.sizes(), at::IntArrayRef({2, 3, 64}));
    EXPECT_TRUE(at::equal(rows[1][0], dense[9]));
    const at::Tensor x = at::randn({2, 64});
    EXPECT_TRUE(at::allclose(embedding.asLinear(x), at::matmul(x, dense.t()), 1e-5, 1e-5));
    EXPECT_EQ(embedding.shape(), std::make_pair(std::int64_t{10}, std::int64_t{64}));
    EXPECT_TRUE(treeFlatten(trainableParameters(embedding)).empty());
}

struct Network : Module {
    Network() {
        registerChild("embed", embed, std::make_shared<Embedding>(10, 64));
        registerChild("proj", proj, std::make_shared<Linear>(64, 8));
        registerChild("plain", plain, std::make_shared<Linear>(64, 8));
        registerChild("conv", conv, std::make_shared<Conv2d>(2, 2, 1, 1, Conv2d::Options{}));
    }
    std::shared_ptr<Embedding> embed;
    std::shared_ptr<Linear> proj;
    std::shared_ptr<Linear> plain;
    std::shared_ptr<Conv2d> conv;
};

TEST(PreQuantizedModelLoaderTest, ReplacesStoredLinearAndEmbeddingLeavesOnly) {
    Network network;
    TensorMap arrays;
    addQuantized(arrays, "embed", at::randn({10, 64}), 64, 4);
    addQuantized(arrays, "proj", at::randn({8, 64}), 64, 4);
    arrays["proj.bias"] = at::randn({8});
    arrays.erase("proj.biases");
    arrays["conv.weight"] = at::zeros({1}, at::kInt);
    arrays["conv.scales"] = at::ones({1});
    const auto plainBefore = network.plain;
    PreQuantizedModelLoader::applyQuantizedLeafModules(arrays, QuantizationConfig{4, 64}, network);

    ASSERT_NE(dynamic_cast<const PreQuantizedEmbedding*>(network.embed.get()), nullptr);
    const auto* proj = dynamic_cast<const PortableQuantizedLinear*>(network.proj.get());
    ASSERT_NE(proj, nullptr);
    EXPECT_FALSE(proj->hasBiases());
    EXPECT_TRUE(at::equal(proj->bias, arrays["proj.bias"]));
    EXPECT_EQ(network.plain, plainBefore);
    EXPECT_EQ(typeid(*network.conv), typeid(Conv2d));
}

class QuantizedWeightLoaderTest : public TemporaryFolderTest {};

TEST_F(QuantizedWeightLoaderTest, ReadsTheConfigurationAndTheWeightsFile) {
    const auto writeText = [&](const std::string& text) {
        std::ofstream(folder_ / "quantization_config.json") << text;
        return QuantizedWeightLoader::loadConfig(folder_ / "quantization_config.json");
    };
    EXPECT_EQ(writeText(R"({"bits": 8, "group_size": 32, "other": true})"), (QuantizationConfig{8, 32}));
    EXPECT_THROW(writeText(R"({"bits": 8})"), JsonDecodingError);
    EXPECT_THROW(writeText(R"({"bits": 4.5, "group_size": 64})"), JsonDecodingError);
    EXPECT_EQ(QuantizationConfig({4, 64}).toJson(),
              nlohmann::json::parse(R"({"bits": 4, "group_size": 64})"));

    const QuantizedWeights packed = quantize(at::randn({4, 32}), 32, 4);
    SafetensorsFileWriter::write(
        folder_ / "model.safetensors",
        {{"l.weight", {packed.weight, DType::uint32}}, {"l.scales", {packed.scales, DType::float32}}});
    const TensorMap loaded = QuantizedWeightLoader::loadArrays(folder_ / "model.safetensors");
    ASSERT_EQ(loaded.size(), 2U);
    EXPECT_TRUE(at::equal(loaded.at("l.weight"), packed.weight));
    EXPECT_TRUE(at::equal(loaded.at("l.scales"), packed.scales));
}

}  // namespace
}  // namespace zandrel
