#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/JsonRead.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "weights/HFSafetensorsIndex.hpp"
#include "weights/HFSafetensorsIndexFile.hpp"
#include "weights/HFSafetensorsWeightsLoaderError.hpp"
#include "weights/MappedSafetensorsFile.hpp"
#include "weights/SafetensorsWriter.hpp"
#include "weights/WeightTestSupport.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using fixtures::errorOf;
using fixtures::tensorEntry;
using nlohmann::json;
using LoaderCase = HFSafetensorsWeightsLoaderError::Case;

struct DecodingCase {
    std::string text;
    std::optional<HFSafetensorsIndex> decoded;
    // Used when nothing decodes.
    JsonDecodingError::Case refusal = JsonDecodingError::Case::typeMismatch;
};

TEST(HFSafetensorsIndex, DecodesTheDocumentKeysExactly) {
    using Metadata = HFSafetensorsIndex::Metadata;
    const std::map<std::string, std::string> oneTensor = {{"w", "model.safetensors"}};
    const std::vector<DecodingCase> cases = {
        {R"({"weight_map":{"w":"model.safetensors"}})", HFSafetensorsIndex{std::nullopt, oneTensor}},
        {R"({"metadata":null,"weight_map":{}})", HFSafetensorsIndex{}},
        {R"({"metadata":{},"weight_map":{}})", HFSafetensorsIndex{Metadata{}, {}}},
        {R"({"metadata":{"total_size":12,"format":"pt"},"weight_map":{"w":"model.safetensors"},"extra":[1]})",
         HFSafetensorsIndex{Metadata{12}, oneTensor}},
        {R"({"metadata":{"total_size":null},"weight_map":{}})", HFSafetensorsIndex{Metadata{}, {}}},
        {R"({"metadata":{"total_size":1.5},"weight_map":{}})", std::nullopt},
        {R"({"metadata":{}})", std::nullopt, JsonDecodingError::Case::missingKey},
        {R"({"weight_map":{"w":3}})", std::nullopt},
        {R"({"weight_map":[]})", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"weight_map":{"w":"a.safetensors","w":"b.safetensors"}})", std::nullopt,
         JsonDecodingError::Case::invalidSyntax},
        {R"({"weight_map":{})", std::nullopt, JsonDecodingError::Case::invalidSyntax},
    };
    for (const DecodingCase& decoding : cases) {
        SCOPED_TRACE(decoding.text);
        if (decoding.decoded) {
            EXPECT_EQ(HFSafetensorsIndex::decode(decoding.text), *decoding.decoded);
            continue;
        }
        const auto error = errorOf<JsonDecodingError>([&] { HFSafetensorsIndex::decode(decoding.text); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), decoding.refusal) << error->what();
    }
    const auto repeated = errorOf<JsonDecodingError>(
        [] { HFSafetensorsIndex::decode(R"({"weight_map":{"w":"a.safetensors","w":"b.safetensors"}})"); });
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->path(), "weight_map.w");
}

TEST(HFSafetensorsIndex, EncodesOnlyWhatIsPresent) {
    const std::map<std::string, std::string> weights = {{"w", "model.safetensors"}};
    EXPECT_EQ((HFSafetensorsIndex{std::nullopt, weights}.encoded()),
              json({{"weight_map", {{"w", "model.safetensors"}}}}));
    EXPECT_EQ((HFSafetensorsIndex{HFSafetensorsIndex::Metadata{}, {}}.encoded()),
              json({{"metadata", json::object()}, {"weight_map", json::object()}}));
    const HFSafetensorsIndex full{HFSafetensorsIndex::Metadata{1234}, weights};
    EXPECT_EQ(HFSafetensorsIndex::decode(full.encoded().dump()), full);
}

TEST(HFSafetensorsIndex, ListsEachShardOnceInSortedOrder) {
    const HFSafetensorsIndex index{
        std::nullopt,
        {{"x", "b.safetensors"}, {"y", "b.safetensors"}, {"z", "b.safetensors"}, {"w", "a.safetensors"}}};
    EXPECT_EQ(index.shardFilenames(), (std::vector<std::string>{"a.safetensors", "b.safetensors"}));
    EXPECT_TRUE(HFSafetensorsIndex{}.shardFilenames().empty());
}

class HFSafetensorsIndexFileTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        model_ = folder_ / "model";
        fs::create_directories(model_);
    }

    void writeShard(const fs::path& path, const std::vector<std::string>& tensorNames) {
        json header = json::object();
        std::string data;
        for (const std::string& name : tensorNames) {
            header[name] = tensorEntry("U8", {2}, static_cast<std::int64_t>(data.size()),
                                       static_cast<std::int64_t>(data.size() + 2));
            data += name.substr(0, 1) + name.substr(0, 1);
        }
        fixtures::writeBytes(path, fixtures::safetensorsFileWithHeader(header, data));
    }

    fs::path writeIndex(const json& weightMap) {
        const fs::path path = model_ / "model.safetensors.index.json";
        fixtures::writeBytes(path,
                             json{{"metadata", {{"total_size", 12}}}, {"weight_map", weightMap}}.dump());
        return path;
    }

    fs::path model_;
};

// The walk the array side performs: shards in order, each file taken through shardPath, and of
// each shard only the tensors the index assigns to it.
TEST_F(HFSafetensorsIndexFileTest, GivesTheShardsInOrderWithTheirTensors) {
    writeShard(model_ / "model-00001-of-00003.safetensors", {"a.weight", "b.weight"});
    writeShard(model_ / "model-00002-of-00003.safetensors", {"c.weight", "stray"});
    writeShard(model_ / "model-00003-of-00003.safetensors", {"d.weight"});
    const HFSafetensorsIndexFile indexFile(writeIndex({{"a.weight", "model-00001-of-00003.safetensors"},
                                                       {"b.weight", "model-00001-of-00003.safetensors"},
                                                       {"c.weight", "model-00002-of-00003.safetensors"},
                                                       {"d.weight", "model-00003-of-00003.safetensors"},
                                                       {"listed.only", "model-00003-of-00003.safetensors"}}));
    EXPECT_EQ(indexFile.folder(), model_);
    ASSERT_EQ(indexFile.shardFilenames().size(), 3u);
    std::map<std::string, std::string> collected;
    for (const std::string& shard : indexFile.shardFilenames()) {
        const MappedSafetensorsFile file(indexFile.shardPath(shard));
        for (const auto& [name, tensor] : file.header().tensors) {
            const auto assigned = indexFile.index().weightMap.find(name);
            if (assigned != indexFile.index().weightMap.end() && assigned->second == shard) {
                collected[name] = fixtures::text(file.data(tensor));
            }
        }
    }
    EXPECT_EQ(collected,
              (std::map<std::string, std::string>{
                  {"a.weight", "aa"}, {"b.weight", "bb"}, {"c.weight", "cc"}, {"d.weight", "dd"}}));
}

TEST_F(HFSafetensorsIndexFileTest, AMissingIndexIsReportedBeforeAnythingIsRead) {
    const auto error = errorOf<HFSafetensorsWeightsLoaderError>(
        [&] { HFSafetensorsIndexFile indexFile(model_ / "model.safetensors.index.json"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LoaderCase::indexFileMissing);
    EXPECT_EQ(std::string(error->what()),
              "Safetensors index file not found: " + (model_ / "model.safetensors.index.json").string());
}

TEST_F(HFSafetensorsIndexFileTest, AMissingShardIsReportedWhenItsTurnComes) {
    writeShard(model_ / "a.safetensors", {"a"});
    const HFSafetensorsIndexFile indexFile(writeIndex({{"a", "a.safetensors"}, {"b", "b.safetensors"}}));
    EXPECT_EQ(indexFile.shardPath("a.safetensors"), fs::canonical(model_ / "a.safetensors"));
    const auto error =
        errorOf<HFSafetensorsWeightsLoaderError>([&] { indexFile.shardPath("b.safetensors"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LoaderCase::shardFileMissing);
    EXPECT_EQ(std::string(error->what()),
              "Safetensors shard file not found: " + (model_ / "b.safetensors").string());
}

// A weights folder is outside input: names and links that lead out of it find nothing.
TEST_F(HFSafetensorsIndexFileTest, ShardsOutsideTheFolderAreNotFound) {
    writeShard(folder_ / "outside.safetensors", {"o"});
    fs::create_directories(model_ / "sub");
    writeShard(model_ / "sub" / "inner.safetensors", {"i"});
    fs::create_symlink(folder_ / "outside.safetensors", model_ / "escape.safetensors");
    fs::create_symlink(model_ / "sub" / "inner.safetensors", model_ / "alias.safetensors");
    const std::string absolute = (folder_ / "outside.safetensors").string();
    const HFSafetensorsIndexFile indexFile(writeIndex({{"a", "../outside.safetensors"},
                                                       {"b", absolute},
                                                       {"c", "escape.safetensors"},
                                                       {"d", "sub/../../outside.safetensors"},
                                                       {"e", "sub/inner.safetensors"},
                                                       {"f", "alias.safetensors"}}));
    for (const std::string& name :
         {std::string("../outside.safetensors"), absolute, std::string("escape.safetensors"),
          std::string("sub/../../outside.safetensors")}) {
        const auto error = errorOf<HFSafetensorsWeightsLoaderError>([&] { indexFile.shardPath(name); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->errorCase(), LoaderCase::shardFileMissing) << name;
    }
    const fs::path inner = fs::canonical(model_ / "sub" / "inner.safetensors");
    EXPECT_EQ(indexFile.shardPath("sub/inner.safetensors"), inner);
    EXPECT_EQ(indexFile.shardPath("alias.safetensors"), inner);
}

}  // namespace
}  // namespace zandrel
