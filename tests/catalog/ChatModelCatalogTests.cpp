#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"

namespace zandrel {
namespace {

namespace Catalog = ManagedModelCatalog;

const ManagedModelSpec& chatSpec(const std::string& id) {
    for (const auto& spec : Catalog::chatSpecs()) {
        if (spec.id() == id) {
            return spec;
        }
    }
    throw std::out_of_range(id);
}

std::set<std::string> idsWhere(bool (*predicate)(const ManagedModelSpec&)) {
    std::set<std::string> ids;
    for (const auto& spec : Catalog::chatSpecs()) {
        if (predicate(spec)) {
            ids.insert(spec.id());
        }
    }
    return ids;
}

TEST(ChatModelCatalog, ListsTheFiftyNineChatModelsInTableOrder) {
    const auto& specs = Catalog::chatSpecs();
    ASSERT_EQ(specs.size(), 59u);
    EXPECT_EQ(specs.front().id(), "vision-chat-rereded-2-small");
    EXPECT_EQ(specs[23].id(), "omni-chat-nemotron3-nano-30b-a3b-bf16");
    EXPECT_EQ(specs[24].id(), "text-chat-q36-nano");
    EXPECT_EQ(specs.back().id(), "vision-chat-lfm25-3b-bf16");
}

TEST(ChatModelCatalog, FillsTheColumnsEveryChatRowShares) {
    const std::set<ManagedModelCategory> chatCategories{
        ManagedModelCategory::textChat, ManagedModelCategory::textCode, ManagedModelCategory::visionChat,
        ManagedModelCategory::omniChat};
    for (const auto& spec : Catalog::chatSpecs()) {
        EXPECT_TRUE(spec.modelID()) << spec.id();
        EXPECT_TRUE(chatCategories.contains(spec.category())) << spec.id();
        EXPECT_EQ(spec.normalizationKind(), ManagedModelNormalizationKind::none) << spec.id();
        EXPECT_EQ(spec.aliasKind(), ManagedModelAliasKind::none) << spec.id();
        EXPECT_EQ(spec.apiAvailability(), ManagedModelAPIAvailability::served) << spec.id();
        EXPECT_TRUE(spec.manifestTemplate() && spec.capability()) << spec.id();
        EXPECT_FALSE(spec.defaultCLICommands().empty()) << spec.id();
        EXPECT_NE(spec.installShape().kind(), ManagedModelInstallShape::Kind::structuredRoot) << spec.id();
        EXPECT_FALSE(spec.manifestTemplate()->defaults) << spec.id();
        EXPECT_LE(spec.capability()->minimumUnifiedMemoryGB, spec.capability()->recommendedUnifiedMemoryGB)
            << spec.id();
        if (spec.apiProfile()) {
            EXPECT_EQ(spec.apiProfile()->task, ManagedModelAPITask::chatCompletions) << spec.id();
        }
    }
}

TEST(ChatModelCatalog, ServesEveryRowButTheTwoWithoutAFamilyProfile) {
    EXPECT_EQ(idsWhere([](const ManagedModelSpec& spec) { return !spec.apiProfile().has_value(); }),
              (std::set<std::string>{"text-chat-tavi-agent", "text-chat-rereded-small"}));
}

TEST(ChatModelCatalog, InstallsTheGGUFModelsAsSingleFilesNamedAfterTheirIds) {
    const auto singleFiles =
        idsWhere([](const ManagedModelSpec& spec) { return spec.installShape().isSingleFile(); });
    EXPECT_EQ(singleFiles,
              (std::set<std::string>{"text-agent-qwen35-9b", "text-code-north-mini", "text-agent-ruzudu-35b",
                                     "text-chat-q36-nano-gguf", "text-agent-deepseek-v4-flash"}));
    for (const auto& id : singleFiles) {
        const auto& spec = chatSpec(id);
        EXPECT_EQ(spec.installShape().fileName(), id + ".gguf");
        if (const auto& hub = spec.hubFallback()) {
            ASSERT_TRUE(hub->filePath) << id;
            EXPECT_EQ(hub->patterns, std::vector<std::string>{*hub->filePath}) << id;
        }
    }
    const auto& northMini = chatSpec("text-code-north-mini");
    EXPECT_EQ(northMini.hubFallback()->filePath, "North-Mini-Code-1.0-UD-Q4_K_M.gguf");
}

TEST(ChatModelCatalog, RecordsTheDownloadSourceAsUpstreamUnlessARowNamesAnother) {
    for (const auto& spec : Catalog::chatSpecs()) {
        if (!spec.hubFallback()) {
            EXPECT_FALSE(spec.upstreamRepoId()) << spec.id();
            continue;
        }
        const auto& hub = *spec.hubFallback();
        if (spec.id() != "omni-chat-nemotron3-nano-30b-a3b-bf16") {
            EXPECT_EQ(spec.upstreamRepoId(), hub.repoId) << spec.id();
        }
        // A branch source pins no upstream commit, except where the upstream follows the branch too.
        if (hub.revision == "main") {
            EXPECT_TRUE(!spec.upstreamRevision() || spec.upstreamRevision() == "main") << spec.id();
        } else {
            EXPECT_EQ(spec.upstreamRevision(), hub.revision) << spec.id();
        }
    }
    EXPECT_EQ(chatSpec("omni-chat-nemotron3-nano-30b-a3b-bf16").upstreamRepoId(),
              "nvidia/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16");
}

TEST(ChatModelCatalog, WritesTheUpstreamOfBranchSourcesWithoutACommit) {
    const auto upstreamOf = [](const std::string& id) {
        const auto& spec = chatSpec(id);
        return spec.manifestTemplate()->upstream.resolve(spec);
    };
    EXPECT_EQ(upstreamOf("text-chat-gemma4-nano"), "google/gemma-4-E4B-it");
    EXPECT_EQ(upstreamOf("text-agent-qwen35-9b"), "unsloth/Qwen3.5-9B-GGUF@main");
    EXPECT_EQ(upstreamOf("text-chat-kelvara"), std::nullopt);
    EXPECT_EQ(upstreamOf("text-chat-nemotron-35-lightning").value_or("").rfind("nvidia/", 0), 0u);
}

TEST(ChatModelCatalog, LeavesTheModelsWithoutHubSourcesToLocalInstalls) {
    const auto withoutSource =
        idsWhere([](const ManagedModelSpec& spec) { return !spec.hasAnyManagedDownloadSource(); });
    EXPECT_TRUE(withoutSource.contains("text-chat-kelvara"));
    EXPECT_TRUE(withoutSource.contains("text-chat-tavi-agent"));
    for (const auto& id : {"text-chat-kelvara", "text-chat-tavi-agent"}) {
        EXPECT_EQ(chatSpec(id).estimatedDownloadBytes(), std::nullopt) << id;
    }
    for (const auto& spec : Catalog::chatSpecs()) {
        if (spec.hasAnyManagedDownloadSource()) {
            EXPECT_TRUE(spec.estimatedDownloadBytes()) << spec.id();
        }
    }
}

TEST(ChatModelCatalog, NamesOnlyCompanionsAndFallbacksTheCatalogKnows) {
    std::set<std::string> companionIDs;
    for (const auto& companion : Catalog::companionSpecs()) {
        companionIDs.insert(companion.id());
    }
    for (const auto& spec : Catalog::chatSpecs()) {
        for (const auto& companion : spec.companionModelIDs()) {
            EXPECT_TRUE(companionIDs.contains(companion)) << spec.id() << " names " << companion;
        }
        for (const auto& fallback : spec.resolutionFallbackIDs()) {
            EXPECT_TRUE(Catalog::specForExactID(fallback)) << spec.id() << " falls back to " << fallback;
        }
    }
    EXPECT_EQ(chatSpec("text-chat-gemma4").resolutionFallbackIDs(),
              (std::vector<std::string>{"text-chat-gemma4-max", "text-chat-gemma4-nano"}));
    EXPECT_EQ(idsWhere([](const ManagedModelSpec& spec) { return !spec.resolutionFallbackIDs().empty(); }),
              std::set<std::string>{"text-chat-gemma4"});
}

TEST(ChatModelCatalog, AsksForTermsWhereTheLicenceRequiresIt) {
    const auto restricted =
        idsWhere([](const ManagedModelSpec& spec) { return spec.usageRestriction().has_value(); });
    EXPECT_EQ(restricted.size(), 16u);
    for (const auto& id : restricted) {
        const auto& restriction = *chatSpec(id).usageRestriction();
        ASSERT_EQ(restriction.terms.size(), 1u) << id;
        EXPECT_TRUE(restriction.licenseURL().starts_with("https://")) << id;
        EXPECT_FALSE(restriction.terms.front().sourceRevision.empty()) << id;
    }
    // Terms name the upstream release, which may differ from the download source.
    EXPECT_EQ(chatSpec("vision-chat-q38-flash-next-mixed").usageRestriction()->terms.front().sourceRepoId,
              "Qwen/Qwen3.8-Flash-Next");
    EXPECT_EQ(chatSpec("text-chat-lfm25-2.6b-bf16").usageRestriction()->terms.front().sourceRepoId,
              "LiquidAI/LFM2.5-2.6B");
}

TEST(ChatModelCatalog, MountsExtraSourcesOnlyForTheQwenThreeEightFourBitModel) {
    EXPECT_EQ(idsWhere([](const ManagedModelSpec& spec) { return !spec.mountedHubFallbacks().empty(); }),
              std::set<std::string>{"vision-chat-q38-27b-4bit"});
    const auto& mounts = chatSpec("vision-chat-q38-27b-4bit").mountedHubFallbacks();
    const auto& official = chatSpec("vision-chat-q38-27b");
    for (const auto& mount : mounts) {
        EXPECT_FALSE(mount.hubFallback.filePath) << mount.destinationPath;
        if (mount.destinationPath == "vision" || mount.destinationPath == "licenses/qwen3.8") {
            EXPECT_EQ(mount.hubFallback.repoId, official.hubFallback()->repoId);
            EXPECT_EQ(mount.hubFallback.revision, official.hubFallback()->revision);
        }
    }
}

}  // namespace
}  // namespace zandrel
