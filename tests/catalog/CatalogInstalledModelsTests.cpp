#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "catalog/CatalogInstalledModels.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "store/ZandrelModelLocations.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

// The store, home and configuration folders are all temporary: nothing the user installed counts.
class CatalogInstalledModelsTests : public ::testing::Test {
protected:
    // A complete Gemma 4 copy in the active store whose manifest names `id`.
    fs::path install(const std::string& id, bool complete = true) const {
        const fs::path folder = root_ / "models" / id;
        fs::create_directories(folder);
        for (const char* file :
             {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}) {
            if (complete || std::string_view(file) != "tokenizer.json") {
                std::ofstream(folder / file) << "x";
            }
        }
        ZandrelModelManifest manifest{};
        manifest.schemaVersion = ZandrelModelManifest::currentSchemaVersion;
        manifest.id = id;
        manifest.write(folder);
        return folder;
    }

    InstalledModelResolver resolver() const {
        return InstalledModelResolver(ZandrelModelLocations::snapshot(
            currentEnvironment(), UserDefaults(root_ / "defaults.json"), root_ / "model_locations.json"));
    }

    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
    const ScopedEnvironmentVariable models_{"ZANDREL_MODELS_DIR", (root_ / "models").string()};
    const ScopedEnvironmentVariable home_{"HOME", (root_ / "home").string()};
    const ScopedEnvironmentVariable dataHome_{"XDG_DATA_HOME", (root_ / "data").string()};
    const ScopedEnvironmentVariable configHome_{"XDG_CONFIG_HOME", (root_ / "config").string()};
};

TEST_F(CatalogInstalledModelsTests, InstalledModelIsFoundByItsIdAndItsAliases) {
    const fs::path folder = install("text-chat-gemma4-12b-4bit");
    for (const char* name : {"text-chat-gemma4-12b-4bit", " TEXT-CHAT-Gemma4-12B-4bit\n",
                             "Ostrevan/gemma-4-12B-it-MLX-4bit", "ostrevan/GEMMA-4-12b-it-mlx-4bit"}) {
        const auto resolution = CatalogInstalledModels::resolveIfPresent(resolver(), name);
        ASSERT_TRUE(resolution) << name;
        EXPECT_EQ(rawValue(resolution->installedModelID), "text-chat-gemma4-12b-4bit") << name;
        EXPECT_EQ(fs::canonical(resolution->candidate.rootURL), fs::canonical(folder)) << name;
    }
    EXPECT_EQ(CatalogInstalledModels::resolveIfPresent(resolver(), "text-chat-gemma4-12b-8bit"),
              std::nullopt);
    EXPECT_EQ(CatalogInstalledModels::resolveIfPresent(resolver(), "text-chat-gemma4-nano"), std::nullopt);
    const auto root = CatalogInstalledModels::installedRoot(*managedModelID("text-chat-gemma4-12b-4bit"));
    ASSERT_TRUE(root);
    EXPECT_EQ(fs::canonical(*root), fs::canonical(folder));
}

TEST_F(CatalogInstalledModelsTests, CatalogFallbacksStandInAndIncompleteCopiesDoNot) {
    install("text-chat-gemma4-max", false);
    const fs::path nano = install("text-chat-gemma4-nano");
    // The catalog lets the max and then the nano copy stand in for the plain model.
    const auto resolution = CatalogInstalledModels::resolveIfPresent(resolver(), "text-chat-gemma4");
    ASSERT_TRUE(resolution);
    EXPECT_EQ(rawValue(resolution->requestedModelID), "text-chat-gemma4");
    EXPECT_EQ(rawValue(resolution->installedModelID), "text-chat-gemma4-nano");
    EXPECT_EQ(fs::canonical(resolution->candidate.rootURL), fs::canonical(nano));

    try {
        CatalogInstalledModels::resolve(resolver(), *managedModelID("text-chat-gemma4-max"));
        FAIL() << "an incomplete copy was accepted";
    } catch (const InstalledModelResolver::ResolverError& error) {
        EXPECT_EQ(error.upstreamRepoID(), std::optional<std::string>("google/gemma-4-31B-it"));
    }
}

TEST(CatalogInstalledModelDescriptorTests, DescriptorCarriesTheCatalogEntry) {
    const auto id = *managedModelID("text-chat-gemma4");
    const auto spec = *ManagedModelCatalog::specForExactID("text-chat-gemma4");
    const auto descriptor = CatalogInstalledModels::descriptor(id);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->id, id);
    EXPECT_EQ(descriptor->upstreamRepoID, spec.upstreamRepoId());
    EXPECT_EQ(descriptor->fallbackIDs,
              (std::vector<ManagedModelID>{*managedModelID("text-chat-gemma4-max"),
                                           *managedModelID("text-chat-gemma4-nano")}));
    EXPECT_EQ(descriptor->requiresUsageTermsAcknowledgement, spec.usageRestriction().has_value());
}

}  // namespace
}  // namespace zandrel
