#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/Conv2d.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleList.hpp"
#include "tensor/SDNQUInt4Dequantizer.hpp"
#include "tensor/SDNQUInt4Embedding.hpp"
#include "tensor/SDNQUInt4Linear.hpp"
#include "tensor/SDNQWeightsLoader.hpp"
#include "tensor/SDNQWeightsLoaderError.hpp"
#include "tensor/SafetensorsFileWriter.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"

namespace zandrel {
namespace {

// Codes 0..15 packed two to a byte, the first in the low half, as uint8.
at::Tensor packNibbles(const at::Tensor& codes) {
    const at::Tensor pairs = codes.to(at::kInt).flatten().view({-1, 2});
    return pairs.select(1, 0).bitwise_or(pairs.select(1, 1).bitwise_left_shift(4)).to(at::kByte);
}

struct StoredLayer {
    at::Tensor codes;      // [rows, row length] int
    at::Tensor packed;     // uint8
    at::Tensor scale;      // [rows, groups, 1]
    at::Tensor zeroPoint;  // like scale
    at::Tensor dense;      // float32 [rows, row length]
};

StoredLayer storedLayer(std::int64_t rows, std::int64_t rowLength, std::int64_t groups) {
    StoredLayer layer;
    layer.codes = at::randint(0, 16, {rows, rowLength}, at::kInt);
    layer.packed = packNibbles(layer.codes);
    layer.scale = at::rand({rows, groups, 1}) + 0.1;
    layer.zeroPoint = at::randn({rows, groups, 1});
    layer.dense = (layer.zeroPoint + layer.codes.view({rows, groups, -1}).to(at::kFloat) * layer.scale)
                      .reshape({rows, rowLength});
    return layer;
}

void expectError(SDNQWeightsLoaderErrorCase expected, const std::string& description, const auto& call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const SDNQWeightsLoaderError& error) {
        EXPECT_EQ(error.errorCase(), expected);
        EXPECT_EQ(std::string(error.what()), description);
    }
}

TEST(SDNQUInt4DequantizerTest, UnpacksLowHalfFirstAndSqueezesGroupParameters) {
    const at::Tensor byte = at::tensor({0xA3}, at::kByte);
    EXPECT_TRUE(at::equal(SDNQUInt4Dequantizer::unpack(byte, {2}), at::tensor({3, 10}, at::kInt)));
    // Signed storage of the same byte reads the same.
    EXPECT_TRUE(at::equal(SDNQUInt4Dequantizer::unpack(byte.to(at::kChar), {1, 2}),
                          at::tensor({3, 10}, at::kInt).view({1, 2})));
    EXPECT_EQ(SDNQUInt4Dequantizer::squeezedGroupParameter(at::zeros({4, 3, 1, 1})).sizes(),
              at::IntArrayRef({4, 3}));
    EXPECT_EQ(SDNQUInt4Dequantizer::squeezedGroupParameter(at::zeros({4, 3, 2})).sizes(),
              at::IntArrayRef({4, 3, 2}));
    EXPECT_EQ(SDNQUInt4Dequantizer::squeezedGroupParameter(at::zeros({4})).sizes(), at::IntArrayRef({4}));
}

TEST(SDNQUInt4LinearTest, DequantizesZeroPointPlusCodeTimesScale) {
    // Codes 0, 8, 15 with scale 0.5 and zero point -4.
    const at::Tensor packed = packNibbles(at::tensor({0, 8, 15, 0}, at::kInt));
    SDNQUInt4Linear layer(packed, std::nullopt, at::full({1, 1, 1}, 0.5), at::full({1, 1, 1}, -4.0), 4, 1, 4);
    EXPECT_TRUE(
        at::equal(layer.dequantizedWeight(at::kFloat), at::tensor({-4.0F, 0.0F, 3.5F, -4.0F}).view({1, 4})));
}

TEST(SDNQUInt4LinearTest, ComputesInTheInputTypeAndCachesOneDenseWeight) {
    const StoredLayer stored = storedLayer(6, 64, 2);
    const at::Tensor bias = at::randn({6});
    SDNQUInt4Linear layer(stored.packed, bias, stored.scale, stored.zeroPoint, 64, 6, 32);
    EXPECT_EQ(layer.shape(), std::make_pair(std::int64_t{6}, std::int64_t{64}));
    const at::Tensor x = at::randn({3, 64});
    EXPECT_TRUE(at::allclose(layer.forward(x), at::matmul(x, stored.dense.t()) + bias, 1e-4, 1e-4));

    EXPECT_EQ(layer.forward(x.to(at::kHalf)).scalar_type(), at::kHalf);
    EXPECT_EQ(layer.forward(at::ones({1, 64}, at::kInt)).scalar_type(), at::kBFloat16);
    EXPECT_EQ(layer.cachedDequantizedWeightDType(), at::kBFloat16);
    layer.forward(x);
    EXPECT_EQ(layer.cachedDequantizedWeightDType(), at::kFloat);
}

TEST(SDNQUInt4EmbeddingTest, LooksUpOnlyTheAskedRowsInTheOutputType) {
    const StoredLayer stored = storedLayer(5, 256, 4);
    SDNQUInt4Embedding embedding(stored.packed.view({5, 128}), stored.scale, stored.zeroPoint, 5, 256, 64,
                                 at::kBFloat16);
    const at::Tensor rows = embedding.forward(at::tensor({1, 2}, at::kLong).view({1, 2}));
    EXPECT_EQ(rows.sizes(), at::IntArrayRef({1, 2, 256}));
    EXPECT_EQ(rows.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::allclose(rows[0][1].to(at::kFloat), stored.dense[2], 0.02, 0.05));
    const at::Tensor x = at::randn({2, 256});
    EXPECT_TRUE(at::allclose(embedding.asLinear(x), at::matmul(x, stored.dense.t()), 1e-4, 1e-3));
    EXPECT_EQ(embedding.shape(), std::make_pair(std::int64_t{5}, std::int64_t{256}));
}

struct Norm : Module {
    Norm() { weight = register_parameter("weight", at::ones({8})); }
    at::Tensor weight;
};

struct Block : Module {
    Block() {
        registerChild("proj", proj, std::make_shared<Linear>(64, 6));
        registerChild("wide", wide, std::make_shared<Linear>(3072, 128));
        registerChild("embed", embed, std::make_shared<Embedding>(5, 256));
        registerChild("conv", conv, std::make_shared<Conv2d>(4, 2, 3, 3, Conv2d::Options{}));
        registerChild("norm", norm, std::make_shared<Norm>());
    }
    std::shared_ptr<Linear> proj;
    std::shared_ptr<Linear> wide;
    std::shared_ptr<Embedding> embed;
    std::shared_ptr<Conv2d> conv;
    std::shared_ptr<Norm> norm;
};

struct Model : Module {
    Model() {
        registerChild("blocks", blocks, std::make_shared<ModuleList<Block>>());
        blocks->append(std::make_shared<Block>());
    }
    std::shared_ptr<ModuleList<Block>> blocks;
};

TEST(SDNQWeightsLoaderTest, ReplacesLayersDequantizesKernelsAndLoadsTheRestPlainly) {
    Model model;
    const StoredLayer proj = storedLayer(6, 64, 2);
    const StoredLayer embed = storedLayer(5, 256, 4);
    // Kernel [O=2, I=4, 3, 3] in groups of 2 input channels.
    const StoredLayer conv = storedLayer(2, 36, 2);
    const at::Tensor convScale = conv.scale.view({2, 2, 1, 1, 1});
    const at::Tensor convZero = conv.zeroPoint.view({2, 2, 1, 1, 1});
    const TensorMap arrays = {
        {"blocks.0.proj.weight", proj.packed},
        {"blocks.0.proj.scale", proj.scale},
        {"blocks.0.proj.zero_point", proj.zeroPoint},
        {"blocks.0.proj.bias", at::randn({6}, at::kDouble).to(at::kHalf)},
        {"blocks.0.wide.weight", packNibbles(at::zeros({128, 3072}, at::kInt))},
        {"blocks.0.wide.scale", at::ones({128})},
        {"blocks.0.wide.zero_point", at::zeros({128})},
        {"blocks.0.embed.weight", embed.packed},
        {"blocks.0.embed.scale", embed.scale},
        {"blocks.0.embed.zero_point", embed.zeroPoint},
        {"blocks.0.conv.weight", conv.packed},
        {"blocks.0.conv.scale", convScale},
        {"blocks.0.conv.zero_point", convZero},
        {"blocks.0.norm.weight", at::full({8}, 2.0)},
    };
    SDNQWeightsLoader::applyWeightsFromArrays(arrays, model, DType::float32);
    const Block& block = *(*model.blocks)[0];

    const auto* linear = dynamic_cast<const SDNQUInt4Linear*>(block.proj.get());
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->groupSize(), 32);
    EXPECT_EQ(linear->bias.scalar_type(), at::kFloat);
    const auto* wide = dynamic_cast<const SDNQUInt4Linear*>(block.wide.get());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->groupSize(), 3072);
    const auto* table = dynamic_cast<const SDNQUInt4Embedding*>(block.embed.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->groupSize(), 64);
    EXPECT_EQ(table->outputDType(), at::kFloat);

    const at::Tensor kernelOIHW = conv.dense.view({2, 4, 3, 3});
    EXPECT_TRUE(at::allclose(block.conv->weight, kernelOIHW.permute({0, 2, 3, 1}), 1e-6, 1e-6));
    EXPECT_TRUE(at::equal(block.norm->weight, at::full({8}, 2.0)));
}

TEST(SDNQWeightsLoaderTest, JudgesTheWholeTableAndRefusesWhatItCannotPlace) {
    {
        // A scale on one layer and a zero point on another make the table SDNQ, but neither layer:
        // every tensor goes through as a plain update.
        Model model;
        const auto before = (*model.blocks)[0]->proj;
        const TensorMap arrays = {{"blocks.0.proj.scale", at::ones({6, 1})},
                                  {"blocks.0.wide.zero_point", at::ones({128, 1})},
                                  {"blocks.0.norm.weight", at::full({8}, 3.0)}};
        EXPECT_TRUE(SDNQWeightsLoader::isSDNQQuantized(arrays));
        SDNQWeightsLoader::applyWeightsFromArrays(arrays, model);
        EXPECT_EQ((*model.blocks)[0]->proj, before);
        EXPECT_TRUE(at::equal((*model.blocks)[0]->norm->weight, at::full({8}, 3.0)));
    }
    Model model;
    expectError(
        SDNQWeightsLoaderErrorCase::missingWeight,
        "Missing SDNQ quantized weight for key: blocks.0.proj.weight", [&] {
            SDNQWeightsLoader::applyWeightsFromArrays(
                {{"blocks.0.proj.scale", at::ones({6, 1})}, {"blocks.0.proj.zero_point", at::ones({6, 1})}},
                model);
        });
    expectError(SDNQWeightsLoaderErrorCase::unsupportedModule,
                "SDNQ quantized weights target an unsupported module: blocks.0.norm", [&] {
                    SDNQWeightsLoader::applyWeightsFromArrays(
                        {{"blocks.0.norm.weight", at::zeros({4}, at::kByte)},
                         {"blocks.0.norm.scale", at::ones({1})},
                         {"blocks.0.norm.zero_point", at::ones({1})}},
                        model);
                });
    expectError(
        SDNQWeightsLoaderErrorCase::notSDNQWeights,
        "Expected SDNQ weights but none found (missing .scale/.zero_point keys).", [&] {
            SDNQWeightsLoader::applyWeightsFromArrays({{"blocks.0.norm.weight", at::ones({8})}}, model);
        });
    // Stored codes that cannot fill the layer are refused by name, and nothing changes.
    const auto before = (*model.blocks)[0]->proj;
    EXPECT_THROW(
        SDNQWeightsLoader::applyWeightsFromArrays({{"blocks.0.proj.weight", at::zeros({10}, at::kByte)},
                                                   {"blocks.0.proj.scale", at::ones({6, 2, 1})},
                                                   {"blocks.0.proj.zero_point", at::ones({6, 2, 1})}},
                                                  model),
        SDNQWeightsLoaderError);
    EXPECT_EQ((*model.blocks)[0]->proj, before);
}

TEST(SDNQWeightsLoaderTest, PlainTablesGoThroughTheMapperWithIntegersUncast) {
    Model model;
    std::vector<std::string> mapped;
    const TensorMapper mapper = [&](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
        mapped.push_back(name);
        EXPECT_EQ(tensor.scalar_type(), name == "ids" ? at::kLong : at::kHalf) << name;
        if (name == "ids") {
            return {};
        }
        return {{"blocks.0." + name, tensor}};
    };
    const TensorMap arrays = {{"norm.weight", at::full({8}, 5.0)}, {"ids", at::arange(3)}};
    SDNQWeightsLoader::applyWeightsFromArrays(arrays, model, DType::float16, {}, /*allowPlainUpdates=*/true,
                                              mapper);
    EXPECT_EQ(mapped, (std::vector<std::string>{"ids", "norm.weight"}));
    EXPECT_EQ((*model.blocks)[0]->norm->weight.scalar_type(), at::kHalf);
    EXPECT_TRUE(at::equal((*model.blocks)[0]->norm->weight, at::full({8}, 5.0, at::kHalf)));
}

class SDNQShardTest : public TemporaryFolderTest {};

TEST_F(SDNQShardTest, WalksTheShardsOfAnIndexWithKeyMapping) {
    Model model;
    const StoredLayer proj = storedLayer(6, 64, 2);
    SafetensorsFileWriter::write(folder_ / "a.safetensors",
                                 {{"b.proj.weight", {proj.packed, DType::uint8}},
                                  {"b.proj.scale", {proj.scale, DType::float32}},
                                  {"b.proj.zero_point", {proj.zeroPoint, DType::float32}}});
    SafetensorsFileWriter::write(folder_ / "b.safetensors",
                                 {{"b.norm.weight", {at::full({8}, 4.0), DType::float32}}});
    std::ofstream(folder_ / "index.json") << R"({"weight_map": {"b.proj.weight": "a.safetensors",
        "b.proj.scale": "a.safetensors", "b.proj.zero_point": "a.safetensors", "b.norm.weight": "b.safetensors"}})";
    std::vector<std::pair<std::int64_t, std::string>> progress;
    SDNQWeightsLoader::applyShardedWeights(
        folder_ / "index.json", model, std::nullopt,
        [](const std::string& name) { return "blocks.0." + name.substr(2); }, unchangedTensor,
        [&](const HFSafetensorsWeightsLoader::ShardProgress& shard) {
            EXPECT_EQ(shard.shardCount, 2);
            progress.emplace_back(shard.shardIndex, shard.shardFilename);
        });
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::string>>{{0, "a.safetensors"},
                                                                           {1, "b.safetensors"}}));
    const Block& block = *(*model.blocks)[0];
    ASSERT_NE(dynamic_cast<const SDNQUInt4Linear*>(block.proj.get()), nullptr);
    const at::Tensor x = at::randn({2, 64});
    EXPECT_FALSE(block.proj->bias.defined());
    EXPECT_TRUE(
        at::allclose(block.proj->forward(x).to(at::kFloat), at::matmul(x, proj.dense.t()), 1e-4, 1e-4));
    EXPECT_TRUE(at::equal(block.norm->weight, at::full({8}, 4.0)));

    EXPECT_THROW(SDNQWeightsLoader::applyShardedWeights(folder_ / "missing.json", model),
                 HFSafetensorsWeightsLoaderError);
}

}  // namespace
}  // namespace zandrel
