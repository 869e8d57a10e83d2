#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/Environment.hpp"
#include "platform/JsonRead.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "support/ConcurrentTestProcesses.hpp"
#include "support/FifoTestSupport.hpp"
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

TEST_F(ModelLocationRegistryTest, ARepeatedKeyFailsTheRegistryNamingTheKeyAndTheUpdateLeavesIt) {
    const std::string text = R"({"schema_version": 1, "search_roots": ["/v/x"], "bindings": [
        {"model_id": "a", "path": "/a", "usage_terms_acknowledged": false, "usage_terms_acknowledged": true}]})";
    writeDocument(text);
    try {
        (void)ModelLocationRegistry::load(file_);
        ADD_FAILURE() << "a registry with a repeated key loaded";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::duplicateKey);
        EXPECT_STREQ(error.what(),
                     R"(The key "usage_terms_acknowledged" occurs more than once in "bindings[0]".)");
    }
    EXPECT_EQ(ModelLocationRegistry::loadLeniently(file_), ModelLocationRegistry::empty());
    EXPECT_THROW(ModelLocationRegistry::update(
                     file_, [](ModelLocationRegistry& registry) { registry.addSearchRoot("/v/new"); }),
                 JsonDecodingError);
    EXPECT_EQ(fileContents(file_), text);
}

TEST_F(ModelLocationRegistryTest, AnUpdateSweepsTheTemporariesOfKilledWritersOfTheRegistryOnly) {
    std::filesystem::create_directories(file_.parent_path());
    const auto folder = file_.parent_path();
    const std::vector<std::string> stale = {".model_locations.json.zandrel-a1B2c3D4e5F6",
                                            ".model_locations.json.zandrel-000000000000"};
    // Not of our naming, or another file's: left alone.
    const std::vector<std::string> kept = {".model_locations.json.zandrel-short",
                                           ".other.json.zandrel-a1B2c3D4e5F6",
                                           "model_locations.json.zandrel-a1B2c3D4e5F6"};
    for (const auto& name : stale) {
        std::ofstream(folder / name) << R"({"schema_version": 1, "search_roots": ["/half)";
    }
    for (const auto& name : kept) {
        std::ofstream(folder / name) << "keep";
    }
    (void)ModelLocationRegistry::update(
        file_, [](ModelLocationRegistry& registry) { registry.addSearchRoot("/v/x"); });
    for (const auto& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(fileContents(folder / name), "keep") << name;
    }
    EXPECT_EQ(ModelLocationRegistry::load(file_).searchRoots, std::vector<std::string>{"/v/x"});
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

TEST_F(ModelLocationRegistryTest, UpdateSavesTheChangeBesideItsLockAndSkipsNoChange) {
    const auto saved = ModelLocationRegistry::update(file_, [](ModelLocationRegistry& registry) {
        registry.addSearchRoot("/v/x/");
        registry.addBinding("Text-A", "/m/a", true);
    });
    EXPECT_EQ(saved, (ModelLocationRegistry{1, {"/v/x"}, {{"text-a", "/m/a", true}}}));
    EXPECT_EQ(ModelLocationRegistry::load(file_), saved);
    EXPECT_EQ(fileMode(file_), 0600);
    EXPECT_TRUE(std::filesystem::exists(file_.string() + ".lock"));

    // A change that changes nothing leaves the file's bytes alone.
    writeDocument(R"({"schema_version": 1, "search_roots": ["/v/x/"], "bindings": []})");
    const auto unchanged = ModelLocationRegistry::update(
        file_, [](ModelLocationRegistry& registry) { registry.addSearchRoot("/v/x"); });
    EXPECT_EQ(unchanged.searchRoots, std::vector<std::string>{"/v/x"});
    EXPECT_EQ(fileContents(file_), R"({"schema_version": 1, "search_roots": ["/v/x/"], "bindings": []})");

    EXPECT_THROW(ModelLocationRegistry::update(
                     file_, [](ModelLocationRegistry&) { throw std::runtime_error("the command gave up"); }),
                 std::runtime_error);
    EXPECT_EQ(fileContents(file_), R"({"schema_version": 1, "search_roots": ["/v/x/"], "bindings": []})");
}

TEST_F(ModelLocationRegistryTest, AnUnusableRegistryFailsTheUpdateAndStaysAsItIs) {
    for (const std::string& text :
         std::vector<std::string>{"not json", R"({"schema_version": 2, "search_roots": [], "bindings": []})",
                                  std::string(ModelLocationRegistry::maximumFileBytes + 1, ' ')}) {
        SCOPED_TRACE(text.substr(0, 60));
        writeDocument(text);
        EXPECT_ANY_THROW(ModelLocationRegistry::update(
            file_, [](ModelLocationRegistry& registry) { registry.addSearchRoot("/v/new"); }));
        EXPECT_EQ(fileContents(file_), text);
    }
    try {
        (void)ModelLocationRegistry::load(file_);
        ADD_FAILURE() << "an oversized registry loaded";
    } catch (const ModelLocationRegistryError& error) {
        EXPECT_EQ(error.errorCase(), ModelLocationRegistryErrorCase::unreadable);
        EXPECT_EQ(std::string(error.what()), "Cannot read the model location registry: " + file_.string() +
                                                 " is larger than the 16777216-byte limit.");
    }
}

TEST_F(ModelLocationRegistryTest, ARegistryThatIsAFifoIsRefusedWithoutWaitingForAWriter) {
    std::filesystem::create_directories(file_.parent_path());
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    std::optional<ModelLocationRegistryErrorCase> failure;
    fifotest::callWithoutWaitingOnFifo(file_, [&] {
        try {
            (void)ModelLocationRegistry::load(file_);
        } catch (const ModelLocationRegistryError& error) {
            failure = error.errorCase();
        }
    });
    EXPECT_EQ(failure, ModelLocationRegistryErrorCase::unreadable);
    fifotest::callWithoutWaitingOnFifo(file_, [&] {
        EXPECT_EQ(ModelLocationRegistry::loadLeniently(file_), ModelLocationRegistry::empty());
    });
}

constexpr const char* kWriterFileVariable = "ZANDREL_TEST_REGISTRY_FILE";
constexpr const char* kWriterKeyVariable = "ZANDREL_TEST_REGISTRY_KEY";
constexpr int kWriterProcesses = 8;
constexpr int kBindingsPerWriter = 5;

// Run only as a child of the test below: adds bindings of its own, one update each.
TEST(ModelLocationRegistryWriterChild, DISABLED_AddsItsOwnBindings) {
    const auto setting = processtest::childSetting(kWriterFileVariable, kWriterKeyVariable);
    ASSERT_TRUE(setting);
    const std::string& file = setting->file;
    const std::string& key = setting->index;
    for (int index = 0; index < kBindingsPerWriter; ++index) {
        const std::string name = key + "-" + std::to_string(index);
        (void)ModelLocationRegistry::update(file, [&](ModelLocationRegistry& registry) {
            registry.addBinding("model-" + name, "/models/" + name, false);
        });
    }
}

TEST_F(ModelLocationRegistryTest, UpdatesFromProcessesRunningAtOnceLoseNoBinding) {
    processtest::runTestProcessesAtOnce(kWriterProcesses, "ModelLocationRegistryWriterChild.*",
                                        {{kWriterFileVariable, file_.string()}}, kWriterKeyVariable);
    const auto registry = ModelLocationRegistry::load(file_);
    EXPECT_EQ(registry.bindings.size(), static_cast<std::size_t>(kWriterProcesses * kBindingsPerWriter));
    for (int writer = 0; writer < kWriterProcesses; ++writer) {
        for (int index = 0; index < kBindingsPerWriter; ++index) {
            const std::string name = std::to_string(writer) + "-" + std::to_string(index);
            const Binding binding{"model-" + name, "/models/" + name, false};
            EXPECT_NE(std::find(registry.bindings.begin(), registry.bindings.end(), binding),
                      registry.bindings.end())
                << name;
        }
    }
}

}  // namespace
}  // namespace zandrel
