#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/Linear.hpp"
#include "tensor/ModuleList.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/PreQuantizedEmbedding.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"

namespace zandrel {
namespace {

using fixtures::errorOf;
using Loader = HFSafetensorsWeightsLoader;
using LoaderCase = HFSafetensorsWeightsLoaderError::Case;

constexpr std::int64_t kInputs = 64;
constexpr std::int64_t kOutputs = 8;

// A leaf that is neither a projection nor a table, as a convolution would be.
class OtherLeaf : public Module {
public:
    OtherLeaf() { weight = register_parameter("weight", at::zeros({2})); }
    at::Tensor weight;
};

class QuantizedTarget : public Module {
public:
    QuantizedTarget() {
        registerChild("embed", embed, std::make_shared<Embedding>(16, kInputs));
        registerChild("experts", experts, std::make_shared<ModuleList<Linear>>());
        for (int index = 0; index < 4; ++index) {
            experts->append(std::make_shared<Linear>(kInputs, kOutputs, false));
        }
        registerChild("proj", proj, std::make_shared<Linear>(kInputs, kOutputs, true));
        registerChild("other", other, std::make_shared<OtherLeaf>());
        norm = register_parameter("norm", at::zeros({kInputs}));
    }

    std::shared_ptr<Embedding> embed;
    std::shared_ptr<ModuleList<Linear>> experts;
    std::shared_ptr<Linear> proj;
    std::shared_ptr<OtherLeaf> other;
    at::Tensor norm;
};

void addQuantized(TensorMap& arrays, const std::string& path, const QuantizedWeights& packed) {
    arrays[path + ".weight"] = packed.weight;
    arrays[path + ".scales"] = packed.scales;
    arrays[path + ".biases"] = packed.biases;
}

// A checkpoint that stores embed, proj, experts.1 and experts.3 quantized (4 bits, groups of 32),
// the rest dense.
struct QuantizedCheckpoint {
    QuantizedCheckpoint() {
        at::manual_seed(11);
        addQuantized(arrays, "embed", embed);
        addQuantized(arrays, "proj", proj);
        addQuantized(arrays, "experts.1", expert1);
        addQuantized(arrays, "experts.3", expert3);
        arrays["proj.bias"] = bias;
        arrays["norm"] = norm;
    }

    QuantizedWeights embed = quantize(at::randn({16, kInputs}), 32, 4);
    QuantizedWeights proj = quantize(at::randn({kOutputs, kInputs}), 32, 4);
    QuantizedWeights expert1 = quantize(at::randn({kOutputs, kInputs}), 32, 4);
    QuantizedWeights expert3 = quantize(at::randn({kOutputs, kInputs}), 32, 4);
    at::Tensor bias = at::randn({kOutputs});
    at::Tensor norm = at::randn({kInputs});
    TensorMap arrays;
};

class QuantizedCheckpointTest : public TemporaryFolderTest {};

TEST_F(QuantizedCheckpointTest, ShardedQuantizedCheckpointBecomesQuantizedLayersOfTheStoredTensors) {
    const QuantizedCheckpoint checkpoint;
    std::vector<fixtures::StoredTensor> first;
    std::vector<fixtures::StoredTensor> second;
    std::map<std::string, std::string> weightMap;
    for (const auto& [name, tensor] : checkpoint.arrays) {
        const bool packed = name.ends_with(".weight") && tensor.scalar_type() == at::kInt;
        const bool early = name.starts_with("e");
        (early ? first : second).push_back({name, tensor, packed ? "U32" : ""});
        weightMap[name] = early ? "a.safetensors" : "b.safetensors";
    }
    fixtures::writeSafetensors(folder_ / "a.safetensors", first);
    fixtures::writeSafetensors(folder_ / "b.safetensors", second);
    fixtures::writeBytes(folder_ / "index.json", nlohmann::json({{"weight_map", weightMap}}).dump());

    QuantizedTarget target;
    const auto untouched0 = target.experts->operator[](0);
    const auto untouched2 = target.experts->operator[](2);
    std::vector<std::string> mapped;
    Loader::QuantizedOptions options;
    options.mapper = [&](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
        mapped.push_back(name);
        return {{name, tensor}};
    };
    std::vector<Loader::ShardProgress> progress;
    Loader::applyQuantizedWeights(folder_ / "index.json", target, options,
                                  [&](const Loader::ShardProgress& shard) { progress.push_back(shard); });

    EXPECT_EQ(progress.size(), 2u);
    EXPECT_EQ(mapped, std::vector<std::string>{"norm"});
    EXPECT_TRUE(at::equal(target.norm, checkpoint.norm));
    EXPECT_EQ(target.experts->size(), 4u);
    EXPECT_EQ(target.experts->operator[](0), untouched0);
    EXPECT_EQ(target.experts->operator[](2), untouched2);

    const auto proj = std::dynamic_pointer_cast<PortableQuantizedLinear>(target.proj);
    ASSERT_TRUE(proj);
    EXPECT_EQ(proj->groupSize(), 32);
    EXPECT_EQ(proj->bits(), 4);
    EXPECT_TRUE(at::equal(proj->weight, checkpoint.proj.weight));
    EXPECT_TRUE(at::equal(proj->scales, checkpoint.proj.scales));
    EXPECT_TRUE(at::equal(proj->biases, checkpoint.proj.biases));
    EXPECT_TRUE(at::equal(proj->bias, checkpoint.bias));
    const at::Tensor x = at::randn({3, kInputs});
    const at::Tensor dense =
        dequantize(checkpoint.proj.weight, checkpoint.proj.scales, checkpoint.proj.biases, 32, 4);
    EXPECT_TRUE(
        at::allclose(target.proj->forward(x), at::matmul(x, dense.t()) + checkpoint.bias, 1e-5, 1e-5));
    for (const std::size_t index : {1, 3}) {
        EXPECT_TRUE(std::dynamic_pointer_cast<PortableQuantizedLinear>(target.experts->operator[](index)))
            << index;
    }
    EXPECT_TRUE(at::equal(target.experts->operator[](3)->weight, checkpoint.expert3.weight));

    const auto embed = std::dynamic_pointer_cast<PreQuantizedEmbedding>(target.embed);
    ASSERT_TRUE(embed);
    EXPECT_EQ(embed->groupSize(), 32);
    EXPECT_EQ(embed->bits(), 4);
    EXPECT_TRUE(at::equal(embed->weight, checkpoint.embed.weight));
}

TEST(QuantizedLoadingTest, BitsAndGroupSizeComeFromTheStoredShapesWhereTheyFit) {
    struct Case {
        std::int64_t codeColumns;
        std::int64_t scaleColumns;
        std::int64_t bits;
        std::int64_t groupSize;
    };
    // The defaults below are 5 bits and groups of 128, so that every fallback shows.
    const std::vector<Case> cases = {
        {512, 64, 4, 64},  {768, 64, 6, 64}, {1024, 128, 8, 32},
        {2048, 64, 5, 64}, {256, 3, 2, 128}, {96, 64, 5, 64},
    };
    for (const Case& testCase : cases) {
        struct Single : Module {
            Single() { registerChild("proj", proj, std::make_shared<Linear>(4096, 1, false)); }
            std::shared_ptr<Linear> proj;
        } single;
        TensorMap arrays = {{"proj.weight", at::zeros({1, testCase.codeColumns}, at::kInt)},
                            {"proj.scales", at::ones({1, testCase.scaleColumns})}};
        Loader::QuantizedOptions options;
        options.bits = 5;
        options.groupSize = 128;
        Loader::applyQuantizedWeightsFromArrays(arrays, single, options);
        const auto layer = std::dynamic_pointer_cast<PortableQuantizedLinear>(single.proj);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->bits(), testCase.bits) << testCase.codeColumns;
        EXPECT_EQ(layer->groupSize(), testCase.groupSize) << testCase.scaleColumns;
        EXPECT_FALSE(layer->hasBiases());
    }
}

TEST(QuantizedLoadingTest, KeyMapperAndResolverDecideNamesAndLayout) {
    const QuantizedCheckpoint checkpoint;
    TensorMap prefixed;
    for (const auto& [name, tensor] : checkpoint.arrays) {
        prefixed["model." + name] = tensor;
    }
    QuantizedTarget target;
    std::vector<std::string> resolved;
    Loader::QuantizedOptions options;
    options.keyMapper = [](const std::string& name) { return name.substr(6); };
    options.quantizedModuleResolver =
        [&](const std::string& path, const torch::nn::Module&, const at::Tensor&, const at::Tensor&,
            const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits) {
            resolved.push_back(path);
            EXPECT_TRUE(biases.has_value());
            EXPECT_EQ(groupSize, 32);
            EXPECT_EQ(bits, 4);
            return Loader::QuantizedLayerChoice{64, 8, QuantizationMode::affine};
        };
    Loader::applyQuantizedWeightsFromArrays(prefixed, target, options);
    EXPECT_EQ(resolved, (std::vector<std::string>{"embed", "experts.1", "experts.3", "proj"}));
    const auto proj = std::dynamic_pointer_cast<PortableQuantizedLinear>(target.proj);
    ASSERT_TRUE(proj);
    EXPECT_EQ(proj->bits(), 8);
    EXPECT_EQ(proj->groupSize(), 64);
}

TEST(QuantizedLoadingTest, RefusalsComeBeforeAnyChange) {
    const QuantizedCheckpoint checkpoint;
    QuantizedTarget target;
    const auto proj = target.proj;
    const at::Tensor normBefore = target.norm.detach().clone();

    TensorMap withoutWeight = checkpoint.arrays;
    withoutWeight.erase("proj.weight");
    const auto missing = errorOf<HFSafetensorsWeightsLoaderError>(
        [&] { Loader::applyQuantizedWeightsFromArrays(withoutWeight, target, {}); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), LoaderCase::missingQuantizedWeight);
    EXPECT_EQ(std::string(missing->what()), "Missing quantized weight for key: proj.weight");

    const auto dense = errorOf<HFSafetensorsWeightsLoaderError>([&] {
        Loader::applyQuantizedWeightsFromArrays({{"norm", at::ones({kInputs})}}, target, {});
    });
    ASSERT_TRUE(dense);
    EXPECT_EQ(std::string(dense->what()), "Expected quantized weights but none found (missing .scales keys)");

    EXPECT_EQ(target.proj, proj);
    EXPECT_TRUE(std::dynamic_pointer_cast<Linear>(target.experts->operator[](1)) &&
                !std::dynamic_pointer_cast<PortableQuantizedLinear>(target.experts->operator[](1)));
    EXPECT_TRUE(at::equal(target.norm, normBefore));
}

TEST(QuantizedLoadingTest, OtherLeavesAndUnpairedResidualsFallToTheMapper) {
    const QuantizedCheckpoint checkpoint;
    TensorMap arrays = checkpoint.arrays;
    arrays["other.weight"] = at::ones({2});
    arrays["other.scales"] = at::ones({1});
    arrays["proj.svd_up"] = at::ones({kOutputs, 2});
    QuantizedTarget target;
    std::vector<std::string> mapped;
    Loader::QuantizedOptions options;
    options.applySVDResiduals = true;
    options.mapper = [&](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
        mapped.push_back(name);
        return {{name, tensor}};
    };
    Loader::applyQuantizedWeightsFromArrays(arrays, target, options);
    EXPECT_EQ(mapped, (std::vector<std::string>{"norm", "other.scales", "other.weight"}));
    EXPECT_TRUE(at::equal(target.other->weight, at::ones({2})));
    ASSERT_TRUE(target.proj);
    EXPECT_TRUE(isExactly<PortableQuantizedLinear>(*target.proj));
}

TEST(QuantizedLoadingTest, StoredResidualPairsCorrectTheLayerOnlyWhenAskedFor) {
    const QuantizedCheckpoint checkpoint;
    TensorMap arrays = checkpoint.arrays;
    arrays["proj.svd_down"] = at::randn({kInputs, 2});
    arrays["proj.svd_up"] = at::randn({2, kOutputs});
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply);
        QuantizedTarget target;
        std::vector<std::string> mapped;
        Loader::QuantizedOptions options;
        options.applySVDResiduals = apply;
        options.mapper = [&](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
            mapped.push_back(name);
            return {{name, tensor}};
        };
        Loader::applyQuantizedWeightsFromArrays(arrays, target, options);
        EXPECT_EQ(mapped, std::vector<std::string>{"norm"});
        const auto residual = std::dynamic_pointer_cast<ResidualQuantizedLinear>(target.proj);
        EXPECT_EQ(residual != nullptr, apply);
        if (apply) {
            ASSERT_TRUE(residual->hasResidual());
            EXPECT_TRUE(at::equal(residual->residualDown, arrays["proj.svd_down"].t()));
            const at::Tensor x = at::randn({1, kInputs});
            const at::Tensor plain =
                PortableQuantizedLinear(checkpoint.proj.weight, checkpoint.bias, checkpoint.proj.scales,
                                        checkpoint.proj.biases, 32, 4)
                    .forward(x);
            const at::Tensor correction = x.matmul(arrays["proj.svd_down"]).matmul(arrays["proj.svd_up"]);
            EXPECT_TRUE(at::allclose(target.proj->forward(x), plain + correction, 1e-4, 1e-4));
        } else {
            EXPECT_TRUE(isExactly<PortableQuantizedLinear>(*target.proj));
        }
    }
}

}  // namespace
}  // namespace zandrel
