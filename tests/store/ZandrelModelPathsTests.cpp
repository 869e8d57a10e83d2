#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/ApplicationSupport.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "store/ZandrelModelPaths.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Source = ZandrelModelPaths::ModelStoreSource;
using Resolution = ZandrelModelPaths::ModelStoreResolution;

class ZandrelModelPathsTest : public TemporaryFolderTest {
protected:
    void SetUp() override { ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, false); }
    void TearDown() override {
        ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, false);
        std::filesystem::remove(ModelLocationRegistry::fileURL());
    }

    UserDefaults defaults{folder_ / "defaults.json"};
};

TEST_F(ZandrelModelPathsTest, DataFoldersLieInTheBaseFolder) {
    const auto base = ZandrelModelPaths::applicationSupportBase();
    EXPECT_EQ(base, dataBase(currentEnvironment()));
    EXPECT_EQ(ZandrelModelPaths::defaultModelsDir(), base / "models");
    EXPECT_EQ(ZandrelModelPaths::downloadsDir(), base / "downloads");
    EXPECT_EQ(ZandrelModelPaths::adaptersDir(), base / "adapters");
    EXPECT_EQ(ZandrelModelPaths::outputDir("servers"), base / "output" / "servers");
    EXPECT_EQ(ZandrelModelPaths::modelCacheBase(), base / "model-cache");
    EXPECT_EQ(ModelLocationRegistry::fileURL(), base / "model_locations.json");
    EXPECT_FALSE(std::filesystem::exists(base / "models"));
}

TEST_F(ZandrelModelPathsTest, EachRuleDecidesInTurn) {
    const auto fallback = ZandrelModelPaths::defaultModelsDir();
    const auto usable = folder_ / "usable";
    std::filesystem::create_directories(usable);
    const auto file = folder_ / "file";
    std::ofstream(file) << "x";
    const EnvironmentMap home{{"HOME", (folder_ / "home").string()}};
    struct Case {
        const char* name;
        EnvironmentMap environment;
        std::optional<std::string> persisted;
        Resolution expected;
    };
    const Case cases[] = {
        {"nothing chosen", home, std::nullopt, {Source::defaultStore, fallback, std::nullopt, false}},
        {"empty variable and empty persisted path",
         {{"ZANDREL_MODELS_DIR", ""}},
         "",
         {Source::defaultStore, fallback, std::nullopt, false}},
        {"variable with tilde, not examined",
         {{"HOME", (folder_ / "home").string()}, {"ZANDREL_MODELS_DIR", "~/m/./x/"}},
         usable.string(),
         {Source::environment, folder_ / "home/m/x", folder_ / "home/m/x", false}},
        {"variable of blanks is a relative path",
         {{"ZANDREL_MODELS_DIR", " "}},
         std::nullopt,
         {Source::environment, std::filesystem::current_path() / " ", std::filesystem::current_path() / " ",
          false}},
        {"persisted usable folder", home, usable.string() + "/", {Source::persisted, usable, usable, false}},
        {"persisted default in another spelling",
         home,
         (fallback.parent_path() / "." / "models").string(),
         {Source::persisted, fallback, fallback, false}},
        {"persisted regular file", home, file.string(), {Source::persisted, fallback, file, true}},
        {"persisted missing folder",
         home,
         (folder_ / "gone").string(),
         {Source::persisted, fallback, folder_ / "gone", true}},
    };
    for (const auto& c : cases) {
        if (c.persisted) {
            defaults.set(std::string(ZandrelModelPaths::modelStorageActivePathDefaultsKey), *c.persisted);
        } else {
            defaults.remove(std::string(ZandrelModelPaths::modelStorageActivePathDefaultsKey));
        }
        EXPECT_EQ(ZandrelModelPaths::modelStoreResolution(c.environment, defaults), c.expected) << c.name;
    }
}

TEST_F(ZandrelModelPathsTest, OverrideWinsUntilCleared) {
    const EnvironmentMap named{{"ZANDREL_MODELS_DIR", "/from/env"}};
    ZandrelModelPaths::setProcessModelsDirOverride(folder_ / "pinned/", true);
    EXPECT_EQ(ZandrelModelPaths::modelStoreResolution(named, defaults),
              (Resolution{Source::processOverride, folder_ / "pinned", folder_ / "pinned", false}));
    EXPECT_TRUE(ZandrelModelPaths::includesRegisteredModelLocations(named));

    ZandrelModelPaths::setProcessModelsDirOverride(folder_ / "pinned", false);
    EXPECT_FALSE(ZandrelModelPaths::includesRegisteredModelLocations({}));

    ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, true);
    EXPECT_EQ(ZandrelModelPaths::processModelsDirOverride(), std::nullopt);
    EXPECT_EQ(ZandrelModelPaths::modelStoreResolution(named, defaults).source, Source::environment);
    const std::pair<EnvironmentMap, bool> environments[] = {{{}, true},
                                                            {{{"ZANDREL_MODELS_DIR", ""}}, true},
                                                            {named, false},
                                                            {{{"ZANDREL_MODELS_DIR", " "}}, false}};
    for (const auto& [environment, included] : environments) {
        EXPECT_EQ(ZandrelModelPaths::includesRegisteredModelLocations(environment), included);
    }
}

TEST_F(ZandrelModelPathsTest, SourcesSpellTheirRules) {
    const std::pair<Source, std::string_view> spellings[] = {{Source::processOverride, "processOverride"},
                                                             {Source::environment, "environment"},
                                                             {Source::persisted, "persisted"},
                                                             {Source::defaultStore, "default"}};
    for (const auto& [source, text] : spellings) {
        EXPECT_EQ(toString(source), text);
        EXPECT_EQ(fromString<Source>(text), source);
    }
    EXPECT_EQ(fromString<Source>("Default"), std::nullopt);
}

TEST_F(ZandrelModelPathsTest, IdsAndPathsThatCouldLeaveTheStoreAreRefused) {
    ZandrelModelPaths::setProcessModelsDirOverride(folder_ / "store", false);
    const auto accept = [](const std::filesystem::path&) { return true; };
    for (const char* id : {"../escape", "a/b", "..", ".", "", "/etc", "text-chat..x"}) {
        EXPECT_THROW(ZandrelModelPaths::modelDir(id), ModelStorePathError) << id;
        EXPECT_THROW(ZandrelModelPaths::resolveModelDir(id, accept), ModelStorePathError) << id;
    }
    for (const char* path : {"../x.gguf", "/etc/passwd", "a/../../b", ""}) {
        try {
            ZandrelModelPaths::resolveModelFile(path, accept);
            ADD_FAILURE() << "accepted " << path;
        } catch (const ModelStorePathError& error) {
            EXPECT_EQ(error.errorCase(), ModelStorePathErrorCase::unsafeRelativePath);
        }
    }
    EXPECT_EQ(ZandrelModelPaths::modelDir("text-chat-lfm25-1.2b-bf16"),
              folder_ / "store/text-chat-lfm25-1.2b-bf16");
    EXPECT_EQ(ZandrelModelPaths::resolveModelFile("sub/a.gguf", accept), folder_ / "store/sub/a.gguf");
}

TEST_F(ZandrelModelPathsTest, ResolvingWalksTheRegisteredLocations) {
    const auto store = folder_ / "store";
    ZandrelModelPaths::setProcessModelsDirOverride(store, true);
    auto registry = ModelLocationRegistry::empty();
    registry.addBinding("text-a", folder_ / "bound", false);
    registry.addSearchRoot(store);
    registry.addSearchRoot(folder_ / "root");
    registry.save(ModelLocationRegistry::fileURL());

    std::vector<std::filesystem::path> visited;
    const auto rejectAll = [&](const std::filesystem::path& location) {
        visited.push_back(location);
        return false;
    };
    EXPECT_EQ(ZandrelModelPaths::resolveModelDir("text-a", rejectAll), store / "text-a");
    EXPECT_EQ(visited, (std::vector{store / "text-a", folder_ / "bound", folder_ / "root/text-a"}));
    const auto bindingOnly = [&](const std::filesystem::path& location) {
        return location == folder_ / "bound";
    };
    EXPECT_EQ(ZandrelModelPaths::resolveModelDir("Text-A", bindingOnly), folder_ / "bound");

    visited.clear();
    EXPECT_EQ(ZandrelModelPaths::resolveModelFile("x.gguf", rejectAll), store / "x.gguf");
    EXPECT_EQ(visited, (std::vector{store / "x.gguf", folder_ / "root/x.gguf"}));
}

}  // namespace
}  // namespace zandrel
