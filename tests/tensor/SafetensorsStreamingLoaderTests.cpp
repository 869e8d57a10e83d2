#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/TemporaryFolderTest.hpp"
#include "tensor/ModuleError.hpp"
#include "tensor/SafetensorsStreamingLoader.hpp"
#include "tensor/WeightLoadingFixtures.hpp"
#include "weights/SafetensorsStreamingLoaderError.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::errorOf;
using fixtures::tensorEntry;
using Loader = SafetensorsStreamingLoader;
using Case = SafetensorsStreamingLoaderError::Case;

class SafetensorsStreamingLoaderTest : public TemporaryFolderTest {
protected:
    fs::path write(const std::string& bytes) {
        const fs::path path = folder_ / ("file-" + std::to_string(++count_) + ".safetensors");
        fixtures::writeBytes(path, bytes);
        return path;
    }

    int count_ = 0;
};

TEST_F(SafetensorsStreamingLoaderTest, RefusesDamagedHeadersWithTheirCase) {
    const std::string eight = std::string(8, 'x');
    struct Refusal {
        std::string label;
        std::string bytes;
        Case expected;
        std::string key;
    };
    const std::vector<Refusal> refusals = {
        {"seven bytes", std::string(7, '\0'), Case::fileTooSmall, ""},
        {"zero header length", std::string(8, '\0'), Case::invalidHeader, ""},
        {"length beyond the file", fixtures::safetensorsFile("{}", "", 3), Case::truncatedHeader, ""},
        {"largest length", fixtures::safetensorsFile("{}", "", std::numeric_limits<std::uint64_t>::max()),
         Case::truncatedHeader, ""},
        {"number in __metadata__", fixtures::safetensorsFile(R"({"__metadata__": {"a": 1}})", ""),
         Case::invalidHeader, ""},
        {"three offsets",
         fixtures::safetensorsFile(R"({"t": {"dtype": "U8", "shape": [1], "data_offsets": [0, 1, 1]}})", "x"),
         Case::malformedTensorMetadata, "t"},
        {"no shape", fixtures::safetensorsFile(R"({"t": {"dtype": "U8", "data_offsets": [0, 1]}})", "x"),
         Case::malformedTensorMetadata, "t"},
        {"one byte past the end",
         fixtures::safetensorsFileWithHeader({{"t", tensorEntry("U8", {9}, 0, 9)}}, eight),
         Case::invalidTensorDataRange, "t"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        const fs::path path = write(refusal.bytes);
        const auto error = errorOf<SafetensorsStreamingLoaderError>([&] { Loader::metadata(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), refusal.expected) << error->what();
        EXPECT_EQ(error->key(), refusal.key);
        EXPECT_EQ(error->path(), path);
        const auto inMemory = errorOf<SafetensorsStreamingLoaderError>([&] {
            Loader::metadata(std::as_bytes(std::span(refusal.bytes.data(), refusal.bytes.size())), path);
        });
        ASSERT_TRUE(inMemory);
        EXPECT_EQ(inMemory->errorCase(), refusal.expected);
    }
}

TEST_F(SafetensorsStreamingLoaderTest, ReadsMetadataWithoutTensorsAndEmptyHeaders) {
    const fs::path path = write(fixtures::safetensorsFileWithHeader(
        {{"__metadata__", {{"format", "pt"}}}, {"end", tensorEntry("U8", {2, 4}, 0, 8)}},
        std::string(8, 'x')));
    const auto metadata = Loader::metadata(path);
    ASSERT_EQ(metadata.size(), 1u);
    const SafetensorsTensorMetadata& end = metadata.at("end");
    EXPECT_EQ(end.shape, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(end.dataType, SafetensorsDataType::uint8);
    EXPECT_EQ(end.endOffset, fs::file_size(path));
    EXPECT_EQ(end.endOffset - end.startOffset, 8u);
    EXPECT_EQ(Loader::fileMetadata(path), (std::map<std::string, std::string>{{"format", "pt"}}));

    const fs::path empty = write(fixtures::safetensorsFile("{}", ""));
    EXPECT_TRUE(Loader::metadata(empty).empty());
    EXPECT_TRUE(Loader::fileMetadata(empty).empty());
    EXPECT_TRUE(Loader::loadArrays(empty).empty());
    fixtures::TinyNetwork network;
    Loader::applyWeightsStreaming(empty, network, std::nullopt, VerifyUpdate::all(), {}, unchangedTensor, 4);
}

TEST_F(SafetensorsStreamingLoaderTest, CastsFloatingTensorsOnlyAndRefusesUnknownTypes) {
    const at::Tensor words = at::tensor({-1, 7}, at::kInt);
    const at::Tensor halves = at::tensor({1.5f, -2.0f}).to(at::kBFloat16);
    const at::Tensor floats = at::tensor({0.25f, 3.0f});
    const fs::path path = write(fixtures::safetensorsBytes(
        {{"words", words, "U32"}, {"halves", halves, ""}, {"unknown", floats, "F8_E4M3x4"}}));
    const auto known = [](const std::string& name) { return name != "unknown"; };

    const TensorMap asHalf = Loader::loadArrays(path, known, DType::float16);
    EXPECT_TRUE(at::equal(asHalf.at("words"), words));
    EXPECT_EQ(asHalf.at("halves").scalar_type(), at::kHalf);
    EXPECT_TRUE(at::equal(asHalf.at("halves").to(at::kFloat), halves.to(at::kFloat)));

    const TensorMap stored =
        Loader::loadArrays(path, [](const std::string& name) { return name == "halves"; });
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at("halves").scalar_type(), at::kBFloat16);

    // The header still lists a type it does not know, but its bytes are never read as another type,
    // even when their length would fit one.
    EXPECT_EQ(Loader::metadata(path).at("unknown").dataType, SafetensorsDataType::unrecognised);
    const fs::path lying = write(
        fixtures::safetensorsFileWithHeader({{"wide", tensorEntry("F64", {3}, 0, 8)}}, std::string(8, '\0')));
    for (const auto& [file, key, dtype] :
         {std::tuple{path, "unknown", "F8_E4M3x4"}, std::tuple{lying, "wide", "F64"}}) {
        const auto refusal = errorOf<SafetensorsStreamingLoaderError>([&] { Loader::loadArrays(file); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->errorCase(), Case::unsupportedDataType);
        EXPECT_EQ(refusal->key(), key);
        EXPECT_EQ(std::string(refusal->what()),
                  "Unsupported dtype '" + std::string(dtype) + "' for key '" + key + "' in " + file.string());
    }
}

TEST_F(SafetensorsStreamingLoaderTest, WalksTensorsInFileOrder) {
    // Names sort against the file order, so the order seen is the offsets'.
    const fs::path path = write(fixtures::safetensorsBytes(
        {{"c", at::ones({1}), ""}, {"a", at::ones({2}), ""}, {"b", at::ones({3}), ""}}));
    std::vector<std::string> seen;
    const std::size_t count =
        Loader::forEachTensor(path, {}, std::nullopt, [&](const std::string& name, const at::Tensor& tensor) {
            seen.push_back(name + std::to_string(tensor.numel()));
        });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"c1", "a2", "b3"}));

    seen.clear();
    EXPECT_THROW(Loader::forEachTensor(path, {}, std::nullopt,
                                       [&](const std::string& name, const at::Tensor&) {
                                           seen.push_back(name);
                                           throw std::runtime_error("stop");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, std::vector<std::string>{"c"});
}

TEST_F(SafetensorsStreamingLoaderTest, PairsFirstSuffixTensorsWithTheirPartners) {
    const auto file = [&](bool withLoneA) {
        std::vector<fixtures::StoredTensor> tensors = {
            {"q.lora_a", at::full({1}, 1.0f), ""},
            {"q.lora_b", at::full({1}, 2.0f), ""},
            {"lone.lora_b", at::full({1}, 3.0f), ""},
        };
        if (withLoneA) {
            tensors.push_back({"v.lora_a", at::full({1}, 4.0f), ""});
        }
        tensors.push_back({"k.lora_a", at::full({1}, 5.0f), ""});
        tensors.push_back({"k.lora_b", at::full({1}, 6.0f), ""});
        return write(fixtures::safetensorsBytes(tensors));
    };
    std::vector<std::string> pairs;
    const auto record = [&](const std::string& base, const at::Tensor& first, const at::Tensor& second) {
        pairs.push_back(base + "=" + std::to_string(first.item<float>()).substr(0, 1) + "," +
                        std::to_string(second.item<float>()).substr(0, 1));
    };
    EXPECT_EQ(Loader::forEachTensorPair(file(false), ".lora_a", ".lora_b", std::nullopt, record), 2u);
    EXPECT_EQ(pairs, (std::vector<std::string>{"q=1,2", "k=5,6"}));

    pairs.clear();
    const fs::path withLoneA = file(true);
    const auto error = errorOf<SafetensorsStreamingLoaderError>(
        [&] { Loader::forEachTensorPair(withLoneA, ".lora_a", ".lora_b", std::nullopt, record); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()),
              "Missing safetensors pair for key 'v.lora_a' in " + withLoneA.string());
    EXPECT_EQ(pairs, std::vector<std::string>{"q=1,2"});
}

// A mapper that sends the second tensor to a name the network lacks: with batches of one the first
// tensor is applied before the update of the second refuses it; with one batch for the whole file
// nothing is applied.
TEST_F(SafetensorsStreamingLoaderTest, BatchesAreAppliedAsTheyFill) {
    const fixtures::TinyNetwork reference;
    const FlatParameters checkpoint = fixtures::patternedCheckpoint(reference);
    const fs::path path = write(fixtures::safetensorsBytes(fixtures::stored(checkpoint)));
    const auto misnaming = [](const std::string& name, const at::Tensor& tensor) -> FlatParameters {
        return {{name == "layers.0.proj.weight" ? "nowhere" : name, tensor}};
    };
    const VerifyUpdate strict{.noUnusedKeys = true, .allModelKeysSet = false, .shapeMismatch = true};
    for (const std::int64_t batchSize : {1, 0, -3, 24}) {
        SCOPED_TRACE(batchSize);
        fixtures::TinyNetwork network;
        const at::Tensor before = network.layers->operator[](0)->norm.detach().clone();
        EXPECT_THROW(
            Loader::applyWeightsStreaming(path, network, std::nullopt, strict, {}, misnaming, batchSize),
            ModuleError);
        EXPECT_TRUE(
            at::equal(network.layers->operator[](0)->norm, batchSize == 24 ? before : checkpoint[0].second));
    }

    fixtures::TinyNetwork network;
    Loader::applyWeightsStreaming(path, network, std::nullopt, strict, {}, unchangedTensor, 3);
    fixtures::expectParameters(network, checkpoint);

    // Nothing mapped means no update, so even a verification that wants every parameter passes.
    fixtures::TinyNetwork untouched;
    Loader::applyWeightsLazyMaterialized(
        path, untouched, VerifyUpdate::all(), {},
        [](const std::string&, const at::Tensor&) { return FlatParameters{}; }, 1);

    fixtures::TinyNetwork filtered;
    const at::Tensor headBefore = filtered.head->weight.detach().clone();
    Loader::applyWeightsLazyMaterialized(
        path, filtered, strict, [](const std::string& name) { return name != "head.weight"; },
        unchangedTensor, 24);
    EXPECT_TRUE(at::equal(filtered.head->weight, headBefore));
    EXPECT_TRUE(at::equal(filtered.layers->operator[](1)->proj->bias, checkpoint[5].second));
}

}  // namespace
}  // namespace zandrel
