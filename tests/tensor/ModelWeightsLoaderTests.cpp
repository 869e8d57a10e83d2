#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/JsonRead.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/AffineQuantization.hpp"
#include "tensor/ModelWeightsLoader.hpp"
#include "tensor/ModelWeightsLoaderError.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/MappedFile.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::errorOf;
using fixtures::TinyNetwork;
using Params = ModelWeightsLoader::QuantizationParams;
using Quantization = ZandrelModelManifest::Quantization;
using Precision = ZandrelModelManifest::Precision;

constexpr VerifyUpdate kPartial{.noUnusedKeys = true, .allModelKeysSet = false, .shapeMismatch = true};
constexpr std::int64_t kWidth = 64;

ZandrelModelManifest manifest(std::optional<Precision> precision, std::optional<Quantization> quantization) {
    ZandrelModelManifest result{};
    result.id = "test-model";
    result.precision = precision;
    result.quantization = std::move(quantization);
    return result;
}

TEST(QuantizationParamsTest, ComeFromTheManifestOrFailWithWhatIsMissing) {
    struct Case {
        std::string label;
        std::optional<ZandrelModelManifest> manifest;
        std::optional<Params> expected;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"no manifest", std::nullopt, std::nullopt, ""},
        {"int4 without a record", manifest(Precision::int4, std::nullopt), std::nullopt,
         "Missing quantization metadata for precision=int4"},
        {"int8 without a record", manifest(Precision::int8, std::nullopt), std::nullopt,
         "Missing quantization metadata for precision=int8"},
        {"int3 without a record", manifest(Precision::int3, std::nullopt), std::nullopt, ""},
        {"fp16 without a record", manifest(Precision::fp16, std::nullopt), std::nullopt, ""},
        {"no precision, no record", manifest(std::nullopt, std::nullopt), std::nullopt, ""},
        {"no bits", manifest(Precision::int4, Quantization{.groupSize = 64}), std::nullopt,
         "Missing quantization.bits"},
        {"no group size", manifest(Precision::int4, Quantization{.bits = 4}), std::nullopt,
         "Missing quantization.groupSize"},
        {"negative rank",
         manifest(std::nullopt, Quantization{.bits = 4, .groupSize = 64, .svdResidualRank = -1}),
         std::nullopt, "Invalid quantization.svdResidualRank=-1 (expected >= 0)"},
        {"record with bf16 precision", manifest(Precision::bf16, Quantization{.bits = 8, .groupSize = 32}),
         Params{8, 32, std::nullopt}, ""},
        {"rank 0", manifest(Precision::int4, Quantization{.bits = 4, .groupSize = 64, .svdResidualRank = 0}),
         Params{4, 64, 0}, ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        try {
            EXPECT_EQ(Params::fromManifest(testCase.manifest), testCase.expected);
            EXPECT_EQ(testCase.failure, "");
        } catch (const ModelWeightsLoaderError& error) {
            EXPECT_EQ(error.errorCase(), ModelWeightsLoaderError::Case::invalidQuantizationMetadata);
            EXPECT_EQ(error.detail(), testCase.failure);
            EXPECT_EQ(std::string(error.what()), "Invalid quantization metadata: " + testCase.failure);
        }
    }
    EXPECT_EQ((Params{4, 64, std::nullopt}.applySVDResiduals()), std::nullopt);
    EXPECT_EQ((Params{4, 64, 0}.applySVDResiduals()), false);
    EXPECT_EQ((Params{4, 64, 16}.applySVDResiduals()), true);
}

class ModelWeightsLoaderTest : public TemporaryFolderTest {
protected:
    ModelWeightsLoaderTest() : checkpoint_(fixtures::patternedCheckpoint(TinyNetwork(kWidth))) {}

    fs::path indexPath() const { return folder_ / "model.safetensors.index.json"; }
    fs::path singlePath() const { return folder_ / "model.safetensors"; }

    // The checkpoint split into two shards and an index naming them.
    void writeShardedCheckpoint(const FlatParameters& checkpoint) {
        std::vector<fixtures::StoredTensor> first(fixtures::stored(checkpoint));
        std::vector<fixtures::StoredTensor> second(first.begin() + 3, first.end());
        first.resize(3);
        std::map<std::string, std::string> weightMap;
        for (const auto& tensor : first) {
            weightMap[tensor.name] = "model-1.safetensors";
        }
        for (const auto& tensor : second) {
            weightMap[tensor.name] = "model-2.safetensors";
        }
        fixtures::writeSafetensors(folder_ / "model-1.safetensors", first);
        fixtures::writeSafetensors(folder_ / "model-2.safetensors", second);
        fixtures::writeBytes(indexPath(), nlohmann::json({{"weight_map", weightMap}}).dump());
    }

    // The checkpoint with the head stored quantized in groups of 32.
    std::vector<fixtures::StoredTensor> quantizedCheckpoint() const {
        std::vector<fixtures::StoredTensor> tensors;
        for (const auto& [name, tensor] : checkpoint_) {
            if (name != "head.weight") {
                tensors.push_back({name, tensor, {}});
            }
        }
        const QuantizedWeights head = quantize(checkpoint_.back().second, 32, 4);
        tensors.push_back({"head.weight", head.weight, "U32"});
        tensors.push_back({"head.scales", head.scales, {}});
        tensors.push_back({"head.biases", head.biases, {}});
        return tensors;
    }

    FlatParameters checkpoint_;
};

TEST_F(ModelWeightsLoaderTest, PrefersTheIndexAndReportsItsShards) {
    writeShardedCheckpoint(checkpoint_);
    FlatParameters other = checkpoint_;
    for (auto& [name, tensor] : other) {
        // Still exact in bfloat16.
        tensor = tensor + 16;
    }
    fixtures::writeSafetensors(singlePath(), fixtures::stored(other));

    TinyNetwork network(kWidth);
    std::vector<HFSafetensorsWeightsLoader::ShardProgress> progress;
    ModelWeightsLoader::applyHFSafetensors(
        indexPath(), singlePath(), network,
        {.verify = kPartial, .progressHandler = [&](const HFSafetensorsWeightsLoader::ShardProgress& shard) {
             progress.push_back(shard);
         }});
    fixtures::expectParameters(network, checkpoint_);
    EXPECT_EQ(progress, (std::vector<HFSafetensorsWeightsLoader::ShardProgress>{
                            {0, 2, "model-1.safetensors"}, {1, 2, "model-2.safetensors"}}));

    fs::remove(indexPath());
    TinyNetwork fromSingle(kWidth);
    ModelWeightsLoader::applyHFSafetensors(indexPath(), singlePath(), fromSingle,
                                           {.dtype = DType::bfloat16, .verify = VerifyUpdate::all()});
    EXPECT_EQ(fromSingle.head->weight.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::equal(fromSingle.head->weight.to(at::kFloat), other.back().second));
}

TEST_F(ModelWeightsLoaderTest, NamesWhatIsMissingOrBroken) {
    TinyNetwork network(kWidth);
    const auto notFound = errorOf<ModelWeightsLoaderError>(
        [&] { ModelWeightsLoader::applyHFSafetensors(indexPath(), singlePath(), network, {}); });
    ASSERT_TRUE(notFound);
    EXPECT_EQ(std::string(notFound->what()),
              "No weights found at " + indexPath().string() + " or " + singlePath().string());

    fixtures::writeBytes(indexPath(), "{not json");
    EXPECT_FALSE(ModelWeightsLoader::isQuantizedIndex(indexPath()));
    EXPECT_THROW(ModelWeightsLoader::applyHFSafetensors(indexPath(), singlePath(), network, {}),
                 JsonDecodingError);

    const auto empty = errorOf<ModelWeightsLoaderError>(
        [&] { ModelWeightsLoader::applySafetensorsShards({}, network, {}); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::string(empty->what()), "No safetensors shard files found in .");
}

TEST_F(ModelWeightsLoaderTest, QuantizedCheckpointsNeedTheirParameters) {
    const std::string ending = ", but no quantization params were provided (missing zandrel_model.json).";
    const auto tensors = quantizedCheckpoint();
    fixtures::writeSafetensors(singlePath(), tensors);
    std::map<std::string, std::string> weightMap;
    for (const auto& tensor : tensors) {
        weightMap[tensor.name] = "model.safetensors";
    }
    const fs::path index = folder_ / "quantized.index.json";
    fixtures::writeBytes(index, nlohmann::json({{"weight_map", weightMap}}).dump());
    const fs::path absent = folder_ / "absent.index.json";
    const fs::path dense = folder_ / "dense.safetensors";
    fixtures::writeSafetensors(dense, {{"layers.0.norm", at::ones({kWidth}), {}}});

    struct Case {
        std::string label;
        std::function<void(TinyNetwork&, const ModelWeightsLoader::LoadOptions&)> load;
        std::string where;
    };
    const std::vector<Case> cases = {
        {"index",
         [&](TinyNetwork& n, const auto& o) {
             ModelWeightsLoader::applyHFSafetensors(index, singlePath(), n, o);
         },
         "index"},
        {"single file",
         [&](TinyNetwork& n, const auto& o) {
             ModelWeightsLoader::applyHFSafetensors(absent, singlePath(), n, o);
         },
         "safetensors"},
        {"shard list led by a quantized file",
         [&](TinyNetwork& n, const auto& o) {
             ModelWeightsLoader::applySafetensorsShards({singlePath(), dense}, n, o);
         },
         "safetensors shards"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        TinyNetwork refused(kWidth);
        const auto error = errorOf<ModelWeightsLoaderError>([&] { testCase.load(refused, {}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(std::string(error->what()),
                  "Invalid quantization metadata: Quantized weights detected in " + testCase.where + ending);

        TinyNetwork network(kWidth);
        testCase.load(network, {.quantization = Params{4, 32, 0}});
        const auto head = std::dynamic_pointer_cast<PortableQuantizedLinear>(network.head);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->groupSize(), 32);
        EXPECT_TRUE(at::equal(head->scales, tensors[tensors.size() - 2].tensor));
        const bool denseLast = testCase.where == "safetensors shards";
        EXPECT_TRUE(at::equal(network.layers->operator[](0)->norm,
                              denseLast ? at::ones({kWidth}) : checkpoint_[0].second));
    }
}

TEST_F(ModelWeightsLoaderTest, DenseShardListsAreAppliedFileByFileInListOrder) {
    writeShardedCheckpoint(checkpoint_);
    fixtures::writeSafetensors(folder_ / "model-3.safetensors",
                               {{"head.weight", at::zeros({2, kWidth}), {}}});
    TinyNetwork network(kWidth);
    ModelWeightsLoader::applySafetensorsShards(
        {folder_ / "model-1.safetensors", folder_ / "model-3.safetensors", folder_ / "model-2.safetensors"},
        network, {.verify = kPartial});
    fixtures::expectParameters(network, checkpoint_);
}

TEST_F(ModelWeightsLoaderTest, ListsTheFolderShardsByName) {
    const fs::path shards = folder_ / "shards";
    fs::create_directory(shards);
    for (const char* name : {"b.safetensors", "a.safetensors", "2.safetensors", "10.safetensors",
                             ".hidden.safetensors", "c.SAFETENSORS", "notes.txt", "d.safetensors.bak"}) {
        fixtures::writeBytes(shards / name, "");
    }
    fs::create_directory_symlink(shards, folder_ / "link");
    std::vector<std::string> names;
    for (const fs::path& shard : ModelWeightsLoader::safetensorsShards(folder_ / "link")) {
        EXPECT_EQ(shard.parent_path(), fs::canonical(shards));
        names.push_back(shard.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"10.safetensors", "2.safetensors", "a.safetensors",
                                               "b.safetensors"}));
    EXPECT_THROW(ModelWeightsLoader::safetensorsShards(folder_ / "missing"), fs::filesystem_error);
}

// A model folder is outside input: a link in it may point anywhere on the machine. Every way the
// loader reads the folder opens its files confined to it; links that stay inside are fine.
TEST_F(ModelWeightsLoaderTest, FilesLeadingOutOfTheModelFolderAreRefused) {
    const fs::path outside = folder_ / "elsewhere" / "model.safetensors";
    fs::create_directories(outside.parent_path());
    fixtures::writeSafetensors(outside, fixtures::stored(checkpoint_));
    const fs::path model = folder_ / "model";
    fs::create_directories(model / "real");
    fixtures::writeSafetensors(model / "real" / "weights.safetensors", fixtures::stored(checkpoint_));
    fs::create_symlink(fs::path("real") / "weights.safetensors", model / "inside.safetensors");
    fs::create_symlink(outside, model / "outside.safetensors");

    struct Case {
        std::string label;
        std::function<void(TinyNetwork&)> load;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"single file leading outside",
         [&](TinyNetwork& network) {
             ModelWeightsLoader::applyHFSafetensors(model / "absent.json", model / "outside.safetensors",
                                                    network, {});
         },
         true},
        {"single file linked inside",
         [&](TinyNetwork& network) {
             ModelWeightsLoader::applyHFSafetensors(model / "absent.json", model / "inside.safetensors",
                                                    network, {});
         },
         false},
        {"folder listing",
         [&](TinyNetwork& network) {
             ModelWeightsLoader::applySafetensorsShards(ModelWeightsLoader::safetensorsShards(model), network,
                                                        {.verify = kPartial});
         },
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        TinyNetwork network(kWidth);
        const auto refusal = errorOf<MappedFileError>([&] { testCase.load(network); });
        EXPECT_EQ(refusal.has_value(), testCase.refused);
        if (refusal) {
            EXPECT_EQ(refusal->errorCase(), MappedFileError::Case::outsideFolder);
            EXPECT_EQ(std::string(refusal->what()),
                      (model / "outside.safetensors").string() + " leads outside " + model.string() + ".");
        } else {
            fixtures::expectParameters(network, checkpoint_);
        }
    }
}

}  // namespace
}  // namespace zandrel
