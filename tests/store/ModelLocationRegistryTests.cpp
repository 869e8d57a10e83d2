#include <gtest/gtest.h>

#include <fstream>

#include "platform/Environment.hpp"
#include "platform/JsonRead.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Binding = ModelLocationRegistry::Binding;

class ModelLocationRegistryTest : public TemporaryFolderTest {
protected:
    std::filesystem::path file_ = folder_ / "state" / "model_locations.json";

    void writeDocument(const std::string& text) {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_) << text;
    }
};

TEST_F(ModelLocationRegistryTest, MissingFileIsEmptyAndFirstSaveCreatesAPrivateFile) {
    const auto registry = ModelLocationRegistry::load(file_);
    EXPECT_EQ(registry, ModelLocationRegistry::empty());
    EXPECT_FALSE(std::filesystem::exists(file_.parent_path()));

    registry.save(file_);
    EXPECT_EQ(fileMode(file_), 0600);
    EXPECT_EQ(fileContents(file_),
              "{\n  \"bindings\" : [],\n  \"schema_version\" : 1,\n  \"search_roots\" : []\n}");
}

TEST_F(ModelLocationRegistryTest, LoadingNormalizesPathsIdsAndDuplicates) {
    writeDocument(R"({"schema_version": 1, "extra": true,
        "search_roots": ["/v/m/models/", "/v/m/./models", "/v/x"],
        "bindings": [
          {"model_id": "Text-Chat-A", "path": "/m/a", "usage_terms_acknowledged": true, "note": 1},
          {"model_id": "text-chat-a", "path": "/m/a/", "usage_terms_acknowledged": false},
          {"model_id": "text-chat-a", "path": "/m/b/../c", "usage_terms_acknowledged": false}]})");
    const auto registry = ModelLocationRegistry::load(file_);
    EXPECT_EQ(registry.searchRoots, (std::vector<std::string>{"/v/m/models", "/v/x"}));
    EXPECT_EQ(registry.bindings,
              (std::vector<Binding>{{"text-chat-a", "/m/a", true}, {"text-chat-a", "/m/c", false}}));
}

TEST_F(ModelLocationRegistryTest, UnusableDocumentsFailWithTheirOwnErrors) {
    const std::string binding = R"({"model_id": "a", "path": "/a", "usage_terms_acknowledged": true})";
    writeDocument(R"({"schema_version": 1, "search_roots": [], "bindings": [)" + binding + "]}");
    EXPECT_NO_THROW(ModelLocationRegistry::load(file_));

    writeDocument(R"({"schema_version": 2, "search_roots": [], "bindings": []})");
    try {
        ModelLocationRegistry::load(file_);
        ADD_FAILURE() << "version 2 loaded";
    } catch (const ModelLocationRegistryError& error) {
        EXPECT_EQ(error.errorCase(), ModelLocationRegistryErrorCase::corruptFile);
    }
    const char* undecodable[] = {
        R"({"schema_version": 1, "search_roots": []})",
        R"({"schema_version": 1, "search_roots": [], "bindings": [{"model_id": "a", "path": "/a"}]})",
        R"({"schema_version": 1, "search_roots": [3], "bindings": []})",
        "not json",
    };
    for (const char* text : undecodable) {
        writeDocument(text);
        EXPECT_THROW(ModelLocationRegistry::load(file_), JsonDecodingError) << text;
        EXPECT_EQ(ModelLocationRegistry::loadLeniently(file_), ModelLocationRegistry::empty());
    }
}

TEST_F(ModelLocationRegistryTest, EditsKeepOneEntryPerFolderAndMoveRepeatsToTheEnd) {
    auto registry = ModelLocationRegistry::empty();
    registry.addSearchRoot("/v/x");
    registry.addSearchRoot("/v/y");
    registry.addSearchRoot("/v/x/");
    EXPECT_EQ(registry.searchRoots, (std::vector<std::string>{"/v/y", "/v/x"}));
    EXPECT_FALSE(registry.removeSearchRoot("/v/z"));
    EXPECT_TRUE(registry.removeSearchRoot("/v/./y"));
    EXPECT_EQ(registry.searchRoots, (std::vector<std::string>{"/v/x"}));

    registry.addBinding("A", "/m/a", false);
    registry.addBinding("b", "/m/b", false);
    registry.addBinding("a", "/m/a/", true);
    registry.addBinding("a", "/m/b", false);
    EXPECT_EQ(registry.bindings,
              (std::vector<Binding>{{"b", "/m/b", false}, {"a", "/m/a", true}, {"a", "/m/b", false}}));
    EXPECT_EQ(registry.removeBindings("A", std::filesystem::path("/m/b/")), 1);
    EXPECT_EQ(registry.removeBindings("c", std::nullopt), 0);
    registry.addBinding("a", "/m/b", false);
    EXPECT_EQ(registry.removeBindings("A", std::nullopt), 2);
    EXPECT_EQ(registry.bindings, (std::vector<Binding>{{"b", "/m/b", false}}));
}

TEST_F(ModelLocationRegistryTest, SavingWritesTheCurrentVersionSortedWithPlainSlashes) {
    ModelLocationRegistry registry{7, {"/v/x/"}, {{"Text-A", "/m/a", true}}};
    registry.save(file_);
    EXPECT_EQ(fileContents(file_), R"({
  "bindings" : [
    {
      "model_id" : "text-a",
      "path" : "/m/a",
      "usage_terms_acknowledged" : true
    }
  ],
  "schema_version" : 1,
  "search_roots" : [
    "/v/x"
  ]
})");
    EXPECT_EQ(registry.schemaVersion, 7);
    EXPECT_EQ(ModelLocationRegistry::load(file_), registry.normalized());
}

TEST_F(ModelLocationRegistryTest, RelativeAndTildePathsBecomeAbsolute) {
    auto registry = ModelLocationRegistry::empty();
    registry.addSearchRoot("relative/models");
    registry.addSearchRoot("~/models");
    EXPECT_EQ(registry.searchRoots,
              (std::vector<std::string>{(std::filesystem::current_path() / "relative/models").string(),
                                        (homeFolder(currentEnvironment()) / "models").string()}));
}

}  // namespace
}  // namespace zandrel
