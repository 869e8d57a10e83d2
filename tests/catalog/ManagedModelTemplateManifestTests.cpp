#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelTemplateManifest.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

using Provenance = ZandrelModelManifest::SourceProvenance;
using Upstream = ManagedModelManifestTemplate::UpstreamRepoSource;

const auto createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

ManagedModelSpec specWith(ManagedModelSpec::Fields fields) {
    if (fields.id.empty()) {
        fields.id = "text-chat-example";
    }
    return ManagedModelSpec(std::move(fields));
}

HubFallbackConfig hubSource(std::string repository, std::optional<std::string> revision) {
    return {std::move(repository), std::move(revision), {"config.json"}, std::nullopt};
}

ManagedModelUsageTerm termOf(std::string component) {
    return {std::move(component), "Licence", "Summary.",
            "owner/model",        "rev",     "https://example.invalid/LICENSE"};
}

TEST(ManagedModelManifestTemplate, ResolvesTheUpstreamRepositoryByItsRule) {
    struct Case {
        std::optional<std::string> repository;
        std::optional<std::string> revision;
        Upstream source;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"owner/model", "abc", Upstream::spec(), "owner/model"},
        {std::nullopt, "abc", Upstream::spec(), std::nullopt},
        {"owner/model", "abc", Upstream::specPinned(), "owner/model@abc"},
        {"owner/model", "", Upstream::specPinned(), "owner/model"},
        {"owner/model", std::nullopt, Upstream::specPinned(), "owner/model"},
        {std::nullopt, "abc", Upstream::specPinned(), std::nullopt},
        {"owner/model", "abc", Upstream::explicitText(std::nullopt), std::nullopt},
        {"owner/model", "abc", Upstream::explicitText("other/repo@main"), "other/repo@main"},
    };
    for (const auto& c : cases) {
        const auto spec = specWith({.upstreamRepoId = c.repository, .upstreamRevision = c.revision});
        EXPECT_EQ(c.source.resolve(spec), c.expected)
            << c.repository.value_or("-") << " " << c.revision.value_or("-");
    }
    EXPECT_NE(Upstream::explicitText(std::nullopt), Upstream::explicitText(""));
}

TEST(ManagedModelManifestTemplate, MakesTheManifestFromTemplateAndSpec) {
    const ManagedModelManifestTemplate manifestTemplate{
        .engine = ZandrelModelManifest::Engine::ltxVideo,
        .family = ZandrelModelManifest::Family::video,
        .tier = ZandrelModelManifest::Tier::latest,
        .variant = ZandrelModelManifest::Variant::distilled,
        .precision = ZandrelModelManifest::Precision::bf16,
        .defaults = ZandrelModelManifest::Defaults{8, 1.0, std::nullopt},
        .supports = std::vector{ZandrelModelManifest::Capability::videoGeneration},
        .upstream = Upstream::specPinned()};
    const auto spec =
        specWith({.id = "video-example",
                  .upstreamRepoId = "owner/model",
                  .upstreamRevision = "abc",
                  .usageRestriction = ManagedModelUsageRestriction{"Terms.", {termOf("model")}}});
    const std::vector<Provenance> sources{{"primary", "owner/model", "abc", std::nullopt}};

    const auto manifest = manifestTemplate.makeManifest(spec, sources, createdAt);
    EXPECT_EQ(manifest.schemaVersion, 3);
    EXPECT_EQ(manifest.id, "video-example");
    EXPECT_EQ(manifest.engine, manifestTemplate.engine);
    EXPECT_EQ(manifest.family, manifestTemplate.family);
    EXPECT_EQ(manifest.tier, manifestTemplate.tier);
    EXPECT_EQ(manifest.variant, manifestTemplate.variant);
    EXPECT_EQ(manifest.precision, manifestTemplate.precision);
    EXPECT_EQ(manifest.quantization, std::nullopt);
    EXPECT_EQ(manifest.defaults, manifestTemplate.defaults);
    EXPECT_EQ(manifest.supports, manifestTemplate.supports);
    EXPECT_EQ(manifest.components, std::nullopt);
    EXPECT_EQ(manifest.upstreamRepoId, "owner/model@abc");
    EXPECT_EQ(manifest.sources, sources);
    EXPECT_EQ(manifest.usageTerms, std::vector{termOf("model")});
    EXPECT_EQ(manifest.usageTermsAcknowledged, std::nullopt);
    EXPECT_EQ(manifest.createdAt, createdAt);

    const auto withoutTerms = manifestTemplate.makeManifest(specWith({}), std::nullopt, createdAt);
    EXPECT_EQ(withoutTerms.usageTerms, std::nullopt);
    EXPECT_EQ(withoutTerms.sources, std::nullopt);
    const auto emptyTerms = manifestTemplate.makeManifest(
        specWith({.usageRestriction = ManagedModelUsageRestriction{"Terms.", {}}}), std::nullopt, createdAt);
    EXPECT_EQ(emptyTerms.usageTerms, std::vector<ManagedModelUsageTerm>{});
}

TEST(ManagedModelTemplateManifest, RecordsWhereTheFilesComeFrom) {
    struct Case {
        const char* name;
        ManagedModelSpec::Fields fields;
        std::optional<std::vector<Provenance>> expected;
    };
    const std::vector<Case> cases{
        {"nothing to record", {}, std::nullopt},
        {"primary names the upstream",
         {.hubFallback = hubSource("owner/model", "abc"),
          .upstreamRepoId = "owner/model",
          .upstreamRevision = "abc"},
         std::vector<Provenance>{{"primary", "owner/model", "abc", std::nullopt}}},
        {"upstream differs in letter case",
         {.hubFallback = hubSource("owner/model", "abc"),
          .upstreamRepoId = "Owner/Model",
          .upstreamRevision = "def"},
         std::vector<Provenance>{{"primary", "owner/model", "abc", std::nullopt},
                                 {"upstream_reference", "Owner/Model", "def", std::nullopt}}},
        {"upstream without revision",
         {.upstreamRepoId = "owner/model"},
         std::vector<Provenance>{{"upstream_reference", "owner/model", "unspecified", std::nullopt}}},
        {"unpinned primary and a mounted component",
         {.hubFallback = hubSource("owner/base", std::nullopt),
          .mountedHubFallbacks = {{"tokenizer", hubSource("owner/tokenizer", "main")}},
          .upstreamRepoId = "owner/tokenizer"},
         std::vector<Provenance>{{"primary", "owner/base", "unpinned", std::nullopt},
                                 {"component", "owner/tokenizer", "main", "tokenizer"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManagedModelTemplateManifest::sourceProvenance(specWith(c.fields)), c.expected) << c.name;
    }
}

TEST(ManagedModelTemplateManifest, EveryCatalogModelHasATemplateManifest) {
    for (const auto& spec : ManagedModelCatalog::allKnownSpecs()) {
        const auto id = spec.modelID();
        if (!id) {
            continue;
        }
        ASSERT_TRUE(spec.manifestTemplate()) << spec.id();
        const auto manifest = ManagedModelTemplateManifest::templateManifest(*id, createdAt);
        EXPECT_EQ(manifest.id, spec.id());
        EXPECT_EQ(manifest.sources, ManagedModelTemplateManifest::sourceProvenance(spec)) << spec.id();
        EXPECT_EQ(manifest.usageTermsAcknowledged, std::nullopt) << spec.id();
    }
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A model with usage terms and one without, both managed ids.
constexpr std::string_view restrictedID = "video-minimax-h3-fl2va-mlx";
constexpr std::string_view unrestrictedID = "video-cosmos3-edge-mlx";

TEST(ManagedModelTemplateManifest, WritesATemplateIntoAFolderWithoutAManifest) {
    TemporaryFolder folder;
    const auto written =
        ManagedModelTemplateManifest::writeTemplateIfKnown(restrictedID, folder.path(), true, createdAt);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->id, restrictedID);
    EXPECT_EQ(written->usageTermsAcknowledged, true);
    EXPECT_EQ(ZandrelModelManifest::loadRequired(folder.path()), *written);

    TemporaryFolder unrestricted;
    const auto plain = ManagedModelTemplateManifest::writeTemplateIfKnown(unrestrictedID, unrestricted.path(),
                                                                          true, createdAt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->usageTerms, std::nullopt);
    EXPECT_EQ(plain->usageTermsAcknowledged, std::nullopt);
}

TEST(ManagedModelTemplateManifest, LeavesAReadableManifestAlone) {
    TemporaryFolder folder;
    auto own = ManagedModelTemplateManifest::templateManifest(*managedModelID(unrestrictedID), createdAt);
    own.upstreamRepoId = "someone/else";
    own.write(folder.path());
    const auto before = ZandrelModelManifest::loadRequired(folder.path());

    const auto returned =
        ManagedModelTemplateManifest::writeTemplateIfKnown(unrestrictedID, folder.path(), false, createdAt);
    EXPECT_EQ(returned, before);
    EXPECT_EQ(ZandrelModelManifest::loadRequired(folder.path()), before);
}

TEST(ManagedModelTemplateManifest, ReplacesAManifestThatCannotBeDecoded) {
    TemporaryFolder folder;
    writeText(ZandrelModelManifest::url(folder.path()), "{ not json");
    const auto written =
        ManagedModelTemplateManifest::writeTemplateIfKnown(unrestrictedID, folder.path(), false, createdAt);
    ASSERT_TRUE(written);
    EXPECT_EQ(ZandrelModelManifest::loadRequired(folder.path()), *written);
}

TEST(ManagedModelTemplateManifest, IgnoresTextsThatAreNotExactlyAManagedID) {
    for (const std::string name : {"VIDEO-COSMOS3-EDGE-MLX", " video-cosmos3-edge-mlx", "not-a-model", ""}) {
        TemporaryFolder folder;
        EXPECT_EQ(ManagedModelTemplateManifest::writeTemplateIfKnown(name, folder.path(), true, createdAt),
                  std::nullopt)
            << name;
        EXPECT_FALSE(std::filesystem::exists(ZandrelModelManifest::url(folder.path()))) << name;
    }
}

TEST(ManagedModelTemplateManifest, EveryManagedIDHasACatalogTemplate) {
    for (const auto& [id, text] : RawValues<ManagedModelID>::table) {
        const auto spec = ManagedModelCatalog::specForExactID(text);
        ASSERT_TRUE(spec) << text;
        EXPECT_TRUE(spec->manifestTemplate()) << text;
    }
}

}  // namespace
}  // namespace zandrel
