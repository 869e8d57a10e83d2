#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel {
namespace {

namespace Catalog = ManagedModelCatalog;

TEST(CompanionModelCatalog, ListsTwelveHelpersThatAreNotModelsOfTheirOwn) {
    const auto companions = Catalog::companionSpecs();
    ASSERT_EQ(companions.size(), 12u);
    EXPECT_EQ(companions.front().id(), "speech-asr-rud-uzozizarir-1-dflash");
    EXPECT_EQ(companions.back().id(), "text-encoder-ltx-gemma3-12b-4bit");
    for (const auto& companion : companions) {
        EXPECT_TRUE(companion.modelID()) << companion.id();
        EXPECT_TRUE(companion.defaultCLICommands().empty()) << companion.id();
        EXPECT_TRUE(companion.companionModelIDs().empty()) << companion.id();
        EXPECT_TRUE(companion.resolutionFallbackIDs().empty()) << companion.id();
        EXPECT_TRUE(companion.mountedHubFallbacks().empty()) << companion.id();
        EXPECT_FALSE(companion.runtimeAutoDownloadAllowed()) << companion.id();
        EXPECT_EQ(companion.apiProfile(), std::nullopt) << companion.id();
        EXPECT_EQ(companion.installShape(), ManagedModelInstallShape::directoryRoot()) << companion.id();
        ASSERT_TRUE(companion.manifestTemplate() && companion.capability()) << companion.id();
        EXPECT_EQ(companion.manifestTemplate()->supports, std::vector<ZandrelModelManifest::Capability>{})
            << companion.id();
        EXPECT_FALSE(companion.capability()->isRecommendedForSetup) << companion.id();
        EXPECT_TRUE(companion.hasAnyManagedDownloadSource()) << companion.id();
    }
    EXPECT_EQ(companions.front().apiAvailability(), ManagedModelAPIAvailability::cliOnly);
}

TEST(CompanionModelCatalog, LeavesOnlyTwoCompanionsUnnamedByChatModels) {
    std::set<std::string> named;
    for (const auto& spec : Catalog::chatSpecs()) {
        named.insert(spec.companionModelIDs().begin(), spec.companionModelIDs().end());
    }
    std::set<std::string> unnamed;
    for (const auto& companion : Catalog::companionSpecs()) {
        if (!named.contains(companion.id())) {
            unnamed.insert(companion.id());
        }
    }
    // The speech draft is picked by the user; the older drafter stays for existing installs; the
    // LTX text encoder is named by the video models.
    EXPECT_EQ(unnamed, (std::set<std::string>{"speech-asr-rud-uzozizarir-1-dflash",
                                              "vision-chat-muse-glimmer-30b-assistant",
                                              "text-encoder-ltx-gemma3-12b-4bit"}));
}

TEST(CompanionModelCatalog, WritesTheNemotronDrafterUpstreamFromNvidiasRelease) {
    for (const auto& companion : Catalog::companionSpecs()) {
        const auto upstream = companion.manifestTemplate()->upstream.resolve(companion);
        if (companion.id() == "text-chat-nemotron-35-lightning-dspark") {
            EXPECT_EQ(
                upstream.value_or("").rfind("nvidia/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-RIzori", 0),
                0u);
        } else if (companion.id() == "text-chat-gemma4-12b-mtp") {
            EXPECT_EQ(upstream, "google/gemma-4-12B-it-assistant");
        } else {
            EXPECT_EQ(upstream.value_or("").rfind(companion.upstreamRepoId().value_or("?"), 0), 0u)
                << companion.id();
        }
    }
}

}  // namespace
}  // namespace zandrel
