#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/JsonRead.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/HFSafetensorsWeightsLoader.hpp"
#include "tensor/ModuleError.hpp"
#include "tensor/PackedWords.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::errorOf;
using fixtures::StoredTensor;
using fixtures::TinyNetwork;
using Loader = HFSafetensorsWeightsLoader;
using LoaderCase = HFSafetensorsWeightsLoaderError::Case;
using FileCase = SafetensorsStreamingLoaderError::Case;

// Each shard is one update of its own, so no update can see every parameter set.
constexpr VerifyUpdate kPerShard{.noUnusedKeys = true, .allModelKeysSet = false, .shapeMismatch = true};

const std::vector<std::string> kShards = {"model-00001-of-00003.safetensors",
                                          "model-00002-of-00003.safetensors",
                                          "model-00003-of-00003.safetensors"};

class ShardedCheckpointTest : public TemporaryFolderTest {
protected:
    // The network's checkpoint in three shards (two tensors each, the head alone in the last),
    // plus, in the first shard, a tensor the index does not list and one it assigns elsewhere.
    void SetUp() override {
        const TinyNetwork network;
        checkpoint_ = fixtures::patternedCheckpoint(network);
        std::vector<std::vector<StoredTensor>> shards(3);
        for (std::size_t index = 0; index < checkpoint_.size(); ++index) {
            const auto& [name, tensor] = checkpoint_[index];
            const std::size_t shard = std::min<std::size_t>(index / 3, 2);
            shards[shard].push_back({name, tensor, {}});
            weightMap_[name] = kShards[shard];
        }
        shards[0].push_back({"unlisted.weight", at::ones({3}), {}});
        shards[0].push_back({"head.weight", at::full({2, 4}, 99.0f), {}});
        for (std::size_t shard = 0; shard < shards.size(); ++shard) {
            fixtures::writeSafetensors(folder_ / kShards[shard], shards[shard]);
        }
        writeIndex(weightMap_);
    }

    fs::path writeIndex(const std::map<std::string, std::string>& weightMap,
                        const std::string& name = "model.safetensors.index.json") {
        const nlohmann::json document = {{"metadata", {{"total_size", 1234}}}, {"weight_map", weightMap}};
        fixtures::writeBytes(folder_ / name, document.dump());
        return folder_ / name;
    }

    fs::path index() const { return folder_ / "model.safetensors.index.json"; }

    FlatParameters checkpoint_;
    std::map<std::string, std::string> weightMap_;
    std::vector<Loader::ShardProgress> progress_;
    Loader::ProgressHandler record_ = [this](const Loader::ShardProgress& shard) {
        progress_.push_back(shard);
    };
};

TEST_F(ShardedCheckpointTest, AppliesEveryShardToTheNetworkAndReportsEach) {
    TinyNetwork network;
    Loader::applyShardedWeights(index(), network, std::nullopt, kPerShard, unchangedTensor, record_);
    fixtures::expectParameters(network, checkpoint_);
    ASSERT_EQ(progress_.size(), 3u);
    for (std::int64_t shard = 0; shard < 3; ++shard) {
        EXPECT_EQ(progress_[shard], (Loader::ShardProgress{shard, 3, kShards[shard]}));
    }
}

TEST_F(ShardedCheckpointTest, LoadsOneTableOfTheListedTensorsAsTheyAreStored) {
    weightMap_["listed.but.absent"] = kShards[1];
    writeIndex(weightMap_);
    const TensorMap arrays = Loader::loadShardedArrays(index(), record_);
    ASSERT_EQ(arrays.size(), checkpoint_.size());
    for (const auto& [name, tensor] : checkpoint_) {
        ASSERT_EQ(arrays.count(name), 1u) << name;
        EXPECT_TRUE(at::equal(arrays.at(name), tensor)) << name;
    }
    EXPECT_EQ(progress_.size(), 3u);

    progress_.clear();
    EXPECT_TRUE(Loader::loadShardedArrays(writeIndex({}, "empty.index.json"), record_).empty());
    EXPECT_TRUE(progress_.empty());
}

TEST_F(ShardedCheckpointTest, CastsFloatingTensorsOnlyAndMapsNames) {
    TinyNetwork network;
    const auto renamed = [](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
        if (name == "head.weight") {
            return {};
        }
        return {{name, tensor}};
    };
    const at::Tensor headBefore = network.head->weight.detach().clone();
    Loader::applyShardedWeights(index(), network, DType::bfloat16, VerifyUpdate::none(), renamed);
    EXPECT_EQ(network.layers->operator[](1)->proj->weight.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::equal(network.layers->operator[](1)->proj->weight.to(at::kFloat), checkpoint_[4].second));
    EXPECT_TRUE(at::equal(network.head->weight, headBefore));
}

TEST_F(ShardedCheckpointTest, AMissingShardStopsTheWalkAfterTheShardsBeforeIt) {
    fs::remove(folder_ / kShards[1]);
    TinyNetwork network;
    const auto error = errorOf<HFSafetensorsWeightsLoaderError>([&] {
        Loader::applyShardedWeights(index(), network, std::nullopt, VerifyUpdate::none(), unchangedTensor,
                                    record_);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LoaderCase::shardFileMissing);
    EXPECT_EQ(std::string(error->what()),
              "Safetensors shard file not found: " + (folder_ / kShards[1]).string());
    ASSERT_EQ(progress_.size(), 1u);
    EXPECT_TRUE(at::equal(network.layers->operator[](0)->norm, checkpoint_[0].second));

    progress_.clear();
    EXPECT_EQ(errorOf<HFSafetensorsWeightsLoaderError>([&] {
                  Loader::loadShardedArrays(index(), record_);
              })->errorCase(),
              LoaderCase::shardFileMissing);
    EXPECT_EQ(progress_.size(), 1u);
}

// A weights folder is outside input: whatever its index or shards say, loading ends in a named
// error and never reads outside the folder or past a file's end.
TEST_F(ShardedCheckpointTest, DamagedCheckpointsFailWithTheirErrors) {
    const fs::path outside = folder_.parent_path() / (folder_.filename().string() + "-outside.safetensors");
    fixtures::writeSafetensors(outside, {{"head.weight", at::zeros({2, 4}), {}}});
    struct Damage {
        std::string label;
        std::function<void()> apply;
        std::string expectedMessage;
    };
    const std::string shard2 = (folder_ / kShards[2]).string();
    const std::string full = fixtures::safetensorsBytes({{"head.weight", checkpoint_.back().second, {}}});
    const std::vector<Damage> damages = {
        {"index missing", [&] { fs::remove(index()); },
         "Safetensors index file not found: " + index().string()},
        {"shard name escaping the folder",
         [&] {
             auto escaping = weightMap_;
             escaping["head.weight"] = "../" + outside.filename().string();
             writeIndex(escaping);
         },
         "Safetensors shard file not found: " + (folder_ / ("../" + outside.filename().string())).string()},
        {"absolute shard name",
         [&] {
             auto escaping = weightMap_;
             escaping["head.weight"] = outside.string();
             writeIndex(escaping);
         },
         "Safetensors shard file not found: " + folder_.string() + "/" + outside.string()},
        {"truncated shard", [&] { fixtures::writeBytes(shard2, full.substr(0, full.size() - 5)); },
         "Invalid tensor data range for key 'head.weight' in " + shard2},
        {"header length beyond the file",
         [&] { fixtures::writeBytes(shard2, fixtures::safetensorsFile("{}", "", full.size())); },
         "Invalid safetensors file (header truncated): " + shard2},
        {"offsets lying about the length",
         [&] {
             const nlohmann::json header = {{"head.weight", fixtures::tensorEntry("F32", {2, 4}, 0, 16)}};
             fixtures::writeBytes(shard2, fixtures::safetensorsFileWithHeader(header, std::string(32, 'x')));
         },
         "Invalid tensor data range for key 'head.weight' in " + shard2},
        {"index that is not JSON", [&] { fixtures::writeBytes(index(), "{\"weight_map\": "); }, ""},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        SetUp();
        damage.apply();
        TinyNetwork network;
        try {
            Loader::applyShardedWeights(index(), network, std::nullopt, kPerShard);
            ADD_FAILURE() << "loaded";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(damage.expectedMessage, "") << error.what();
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), damage.expectedMessage);
        }
    }
    fs::remove(outside);
}

TEST(HFSafetensorsWeightsLoaderTest, CastRuleConvertsFloatingTensorsOnly) {
    const at::Tensor words =
        narrowToWords(at::tensor(std::vector<std::int64_t>{4294967295LL, 7LL}, at::kLong));
    struct Case {
        at::Tensor tensor;
        std::optional<DType> dtype;
        at::ScalarType expected;
    };
    const std::vector<Case> cases = {
        {at::ones({2}, at::kFloat), DType::bfloat16, at::kBFloat16},
        {at::ones({2}, at::kHalf), DType::bfloat16, at::kBFloat16},
        {words, DType::bfloat16, at::kInt},
        {at::ones({2}, at::kLong), DType::float32, at::kLong},
        {at::ones({2}, at::kBool), DType::float16, at::kBool},
        {at::ones({2}, at::kFloat), std::nullopt, at::kFloat},
        {at::ones({2}, at::kBFloat16), DType::float32, at::kFloat},
    };
    for (const Case& testCase : cases) {
        const at::Tensor cast = Loader::castIfNeeded(testCase.tensor, testCase.dtype);
        EXPECT_EQ(cast.scalar_type(), testCase.expected) << testCase.tensor.scalar_type();
        EXPECT_TRUE(at::equal(cast.to(at::kDouble), testCase.tensor.to(at::kDouble)));
        if (cast.scalar_type() == testCase.tensor.scalar_type()) {
            EXPECT_TRUE(cast.is_same(testCase.tensor));
        }
    }
}

TEST(HFSafetensorsWeightsLoaderTest, ConvolutionKernelsMoveTheirInputAxisLast) {
    const at::Tensor kernel = at::arange(2 * 3 * 4 * 5, at::kFloat).reshape({2, 3, 4, 5});
    const at::Tensor moved = Loader::convWeightOIHWToOHWI(kernel);
    EXPECT_EQ(moved.sizes(), (std::vector<std::int64_t>{2, 4, 5, 3}));
    EXPECT_TRUE(moved.is_contiguous());
    EXPECT_EQ(moved[1][2][3][1].item<float>(), kernel[1][1][2][3].item<float>());
    const at::Tensor matrix = at::ones({2, 3});
    EXPECT_TRUE(Loader::convWeightOIHWToOHWI(matrix).is_same(matrix));
}

TEST(HFSafetensorsWeightsLoaderTest, SwitchesReadTheirVariablesStrictly) {
    struct Case {
        EnvironmentMap environment;
        Loader::Switches expected;
    };
    const std::vector<Case> cases = {
        {{}, {false, false, false}},
        {{{"ZANDREL_SVD_RESIDUAL", " TRUE\n"}, {"ZANDREL_SVD_RESIDUAL_DEBUG", "on"}}, {true, true, false}},
        {{{"ZANDREL_SVD_RESIDUAL", "maybe"}, {"ZANDREL_SVD_RESIDUAL_DEBUG", "0"}}, {false, false, false}},
        {{{"ZANDREL_VERIFY_UNUSED_KEYS", "on"}}, {false, false, false}},
        {{{"ZANDREL_VERIFY_UNUSED_KEYS", " yes"}}, {false, false, false}},
        {{{"ZANDREL_VERIFY_UNUSED_KEYS", "YES"}}, {false, false, true}},
        {{{"ZANDREL_VERIFY_UNUSED_KEYS", "1"}}, {false, false, true}},
        {{{"ZANDREL_VERIFY_UNUSED_KEYS", "True"}}, {false, false, true}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(Loader::Switches::read(testCase.environment), testCase.expected)
            << testCase.environment.size();
    }
    EXPECT_EQ(ZandrelEnvironmentSwitch::value("X", {{"X", " Off "}}), false);
    EXPECT_EQ(ZandrelEnvironmentSwitch::value("X", {{"X", "2"}}), std::nullopt);
    EXPECT_EQ(ZandrelEnvironmentSwitch::value("X", {}), std::nullopt);
    EXPECT_TRUE(ZandrelEnvironmentSwitch::isEnabled("X", true, {{"X", ""}}));
}

}  // namespace
}  // namespace zandrel
