#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/ManagedModelTemplateManifest.hpp"
#include "platform/Unicode.hpp"

// The video, vision, geo and text-utility areas: their sizes, order and the rules their rows share.
namespace zandrel {
namespace {

namespace Catalog = ManagedModelCatalog;
using Capability = ZandrelModelManifest::Capability;

std::vector<std::string> idsOf(const std::vector<ManagedModelSpec>& specs) {
    std::vector<std::string> ids;
    for (const auto& spec : specs) {
        ids.push_back(spec.id());
    }
    return ids;
}

std::vector<std::string> idsWhere(const std::vector<ManagedModelSpec>& specs,
                                  const std::function<bool(const ManagedModelSpec&)>& keep) {
    std::vector<std::string> ids;
    for (const auto& spec : specs) {
        if (keep(spec)) {
            ids.push_back(spec.id());
        }
    }
    return ids;
}

ManagedModelSpec specNamed(std::string_view id) {
    const auto found = Catalog::specForExactID(id);
    EXPECT_TRUE(found) << id;
    return found.value_or(ManagedModelSpec({}));
}

const auto createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

ZandrelModelManifest manifestOf(std::string_view id) {
    return ManagedModelTemplateManifest::templateManifest(*managedModelID(id), createdAt);
}

TEST(AreaModelCatalog, EachAreaHoldsItsRowsUnderManagedIds) {
    struct Area {
        const char* name;
        const std::vector<ManagedModelSpec>& specs;
        std::size_t count;
    };
    const std::vector<Area> areas{{"video", Catalog::videoSpecs(), 15},
                                  {"vision", Catalog::visionSpecs(), 18},
                                  {"geo", Catalog::geoExpansionSpecs(), 10},
                                  {"text utility", Catalog::textUtilitySpecs(), 22}};
    for (const auto& area : areas) {
        EXPECT_EQ(area.specs.size(), area.count) << area.name;
        for (const auto& spec : area.specs) {
            EXPECT_TRUE(spec.modelID()) << spec.id();
            EXPECT_TRUE(spec.manifestTemplate()) << spec.id();
            EXPECT_TRUE(spec.capability()) << spec.id();
            EXPECT_EQ(spec.normalizationKind(), ManagedModelNormalizationKind::none) << spec.id();
            EXPECT_TRUE(spec.upstreamRepoId()) << spec.id();
            EXPECT_EQ(Catalog::spec(uppercased(spec.id())), spec);
        }
    }
}

TEST(AreaModelCatalog, TextUtilityAndGeoRowsKeepTheirListedOrder) {
    EXPECT_EQ(idsOf(Catalog::textUtilitySpecs()),
              (std::vector<std::string>{"text-embed-embeddinggemma2",
                                        "text-embed-embeddinggemma2-coreml",
                                        "text-code-qwen3",
                                        "text-embed-qwen3-0.6b",
                                        "vision-embed-qwen3-vl-2b",
                                        "text-anonymize-privacy-filter",
                                        "text-embed-pplx-v2-late-0.6b",
                                        "text-embed-pplx-v2-late-9b",
                                        "text-embed-pplx-v2-context-9b-preview",
                                        "text-embed-pplx-v2-late-9b-mixed-4bit",
                                        "text-embed-pplx-v2-context-9b-preview-8bit",
                                        "text-classify-gliner25-decide",
                                        "text-decide-rivo",
                                        "text-decide-rivo-multilingual",
                                        "text-decide-rivo-typed-decisions",
                                        "text-decide-d1-3b-bf16",
                                        "text-decide-d1-omni-600m-fp32",
                                        "text-decide-dizu-4bit",
                                        "text-decide-dizu-flash-4bit",
                                        "text-decide-dizu-omni",
                                        "text-extract-dezozid-flash-bf16",
                                        "text-extract-dezozid-bf16"}));
    EXPECT_EQ(
        idsOf(Catalog::geoExpansionSpecs()),
        (std::vector<std::string>{"vision-fire-terramind-base", "vision-embed-tessera-v2-nano",
                                  "vision-embed-tessera-v2-small", "vision-embed-tessera-v2-medium",
                                  "vision-embed-tessera-v2-large", "vision-embed-tessera-v2-teacher",
                                  "vision-embed-olmoearth-v12-nano", "vision-embed-olmoearth-v12-tiny",
                                  "vision-embed-olmoearth-v12-small", "vision-embed-olmoearth-v12-base"}));
}

TEST(AreaModelCatalog, FindsModelsByTheirHubRepositoryInAnyCase) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"qwen/QWEN3-CODER-NEXT-GGUF", "text-code-qwen3"},
        {"ZAI-ORG/scail-2", "video-scail2-14b-mlx"},
        {"gd-ml/dreamx-world-5b", "video-dreamx-world-5b-ar-mlx"},
        {"Allenai/OlmoEarth-V1_2-Base", "vision-embed-olmoearth-v12-base"},
        // One repository holds all three Rivo checkpoints; the first row answers for it.
        {"ConvAIInnovations/Rivo", "text-decide-rivo"},
        {"perplexity-ai/pplx-embed-v2-late-0.6b", "text-embed-pplx-v2-late-0.6b"},
    };
    for (const auto& [repository, id] : cases) {
        const auto found = Catalog::spec(repository);
        ASSERT_TRUE(found) << repository;
        EXPECT_EQ(found->id(), id) << repository;
    }
}

TEST(AreaModelCatalog, VideoRowsShareTheirAreaSettings) {
    for (const auto& spec : Catalog::videoSpecs()) {
        EXPECT_EQ(spec.category(), ManagedModelCategory::video) << spec.id();
        EXPECT_TRUE(spec.installShape().kind() == ManagedModelInstallShape::Kind::structuredRoot)
            << spec.id();
        EXPECT_FALSE(spec.runtimeAutoDownloadAllowed()) << spec.id();
        EXPECT_TRUE(spec.mountedHubFallbacks().empty()) << spec.id();
        EXPECT_EQ(spec.manifestTemplate()->family, ZandrelModelManifest::Family::video) << spec.id();
        EXPECT_FALSE(spec.capability()->isRecommendedForSetup) << spec.id();
    }
    EXPECT_EQ(idsWhere(Catalog::videoSpecs(),
                       [](const auto& spec) { return !spec.resolutionFallbackIDs().empty(); }),
              (std::vector<std::string>{"video-ltx23-full-mlx", "video-ltx23-a2vid-mlx"}));
    EXPECT_EQ(specNamed("video-ltx23-full-mlx").resolutionFallbackIDs(),
              std::vector<std::string>{"video-ltx23-a2vid-mlx"});
    EXPECT_EQ(specNamed("video-ltx23-a2vid-mlx").resolutionFallbackIDs(),
              std::vector<std::string>{"video-ltx23-full-mlx"});

    const auto dreamX = specNamed("video-dreamx-world-5b-ar-mlx");
    EXPECT_FALSE(dreamX.hasAnyManagedDownloadSource());
    EXPECT_EQ(dreamX.upstreamRepoId(), "GD-ML/DreamX-World-5B");

    const auto scail = specNamed("video-scail2-14b-mlx");
    ASSERT_TRUE(scail.hubFallback());
    EXPECT_EQ(scail.hubFallback()->repoId, "Ostrevan/SCAIL-2-14B-MLX");
    EXPECT_EQ(scail.upstreamRepoId(), "zai-org/SCAIL-2");
}

TEST(AreaModelCatalog, LTXTermsNameTheModelLicenceBeforeTheTextEncoder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"video-ltx-av", {"model"}},
        {"video-ltx23-av-mlx", {"model", "Gemma 3 text encoder"}},
        {"video-ltx23-a2vid-mlx", {"model", "Gemma 3 text encoder"}},
        {"video-ltx25-full-bf16", {"model", "Gemma 4 text encoder"}},
    };
    for (const auto& [id, components] : cases) {
        const auto restriction = specNamed(id).usageRestriction();
        ASSERT_TRUE(restriction) << id;
        std::vector<std::string> named;
        for (const auto& term : restriction->terms) {
            named.push_back(term.component);
        }
        EXPECT_EQ(named, components) << id;
        EXPECT_EQ(restriction->terms.front().license, "LTX-2 Community License Agreement");
        EXPECT_EQ(restriction->licenseURL(), "https://github.com/Lightricks/LTX-2/blob/main/LICENSE.md");
    }
}

TEST(AreaModelCatalog, SetupRecommendationsAndCommandLineOnlyRows) {
    const auto recommended = [](const ManagedModelSpec& spec) {
        return spec.capability()->isRecommendedForSetup;
    };
    EXPECT_EQ(idsWhere(Catalog::visionSpecs(), recommended), std::vector<std::string>{"vision-ocr-lighton"});
    EXPECT_TRUE(idsWhere(Catalog::geoExpansionSpecs(), recommended).empty());
    EXPECT_EQ(idsWhere(Catalog::textUtilitySpecs(), recommended),
              (std::vector<std::string>{"text-embed-qwen3-0.6b", "text-anonymize-privacy-filter"}));

    for (const auto* id :
         {"vision-depth-marigold-v2", "text-decide-dizu-omni", "text-embed-embeddinggemma2"}) {
        const auto spec = specNamed(id);
        EXPECT_EQ(spec.apiAvailability(), ManagedModelAPIAvailability::cliOnly) << id;
        EXPECT_EQ(spec.apiProfile(), std::nullopt) << id;
    }
    // A served geometry model gets its category's companion profile.
    EXPECT_TRUE(specNamed("vision-geometry-moge2-small").apiProfile());
    EXPECT_EQ(specNamed("text-code-qwen3").apiProfile(), ManagedModelAPIProfile::textCode(32768, 4096));
}

TEST(AreaModelCatalog, InstallShapesFollowTheModelLayout) {
    const auto code = specNamed("text-code-qwen3");
    ASSERT_TRUE(code.installShape().isSingleFile());
    EXPECT_EQ(code.installShape().fileName(), "text-code-qwen3.gguf");
    EXPECT_EQ(code.aliasKind(), ManagedModelAliasKind::codegenGGUF);
    for (const auto& spec : Catalog::textUtilitySpecs()) {
        if (spec.id() == "text-code-qwen3") {
            continue;
        }
        const bool rivo = spec.validationKind() == ManagedModelValidationKind::rivo;
        EXPECT_EQ(spec.installShape().kind() == ManagedModelInstallShape::Kind::structuredRoot, rivo)
            << spec.id();
        EXPECT_FALSE(spec.installShape().isSingleFile()) << spec.id();
    }
}

TEST(AreaModelCatalog, OnlyTheD1RowsCarryTheLFMLicence) {
    EXPECT_EQ(idsWhere(Catalog::textUtilitySpecs(),
                       [](const auto& spec) { return spec.usageRestriction().has_value(); }),
              (std::vector<std::string>{"text-decide-d1-3b-bf16", "text-decide-d1-omni-600m-fp32"}));
    const auto restriction = specNamed("text-decide-d1-3b-bf16").usageRestriction();
    ASSERT_TRUE(restriction);
    ASSERT_EQ(restriction->terms.size(), 1u);
    EXPECT_EQ(restriction->terms[0].license, "LFM Open License v1.0");
    EXPECT_EQ(restriction->terms[0].sourceRepoId, "LiquidAI/d1-3B");
    EXPECT_EQ(restriction->licenseURL(), "https://huggingface.co/LiquidAI/d1-3B/blob/" +
                                             restriction->terms[0].sourceRevision + "/LICENSE");
}

TEST(AreaModelCatalog, EarthObservationVariantsMapToTheirTiers) {
    const std::vector<std::pair<std::string, ZandrelModelManifest::Tier>> cases{
        {"vision-embed-tessera-v2-nano", ZandrelModelManifest::Tier::nano},
        {"vision-embed-tessera-v2-teacher", ZandrelModelManifest::Tier::max},
        {"vision-embed-olmoearth-v12-tiny", ZandrelModelManifest::Tier::tiny},
        {"vision-embed-olmoearth-v12-base", ZandrelModelManifest::Tier::base},
    };
    for (const auto& [id, tier] : cases) {
        EXPECT_EQ(specNamed(id).manifestTemplate()->tier, tier) << id;
    }
    for (const auto& spec : Catalog::geoExpansionSpecs()) {
        const bool olmoEarth = spec.validationKind() == ManagedModelValidationKind::olmoEarth;
        EXPECT_EQ(spec.usageRestriction().has_value(), olmoEarth) << spec.id();
        if (olmoEarth) {
            const auto& term = spec.usageRestriction()->terms.at(0);
            EXPECT_EQ(term.licenseURL, "https://huggingface.co/" + *spec.upstreamRepoId() + "/blob/" +
                                           term.sourceRevision + "/LICENSE.txt");
        }
    }
}

TEST(AreaModelCatalog, TemplatesMakeTheManifestsOfTheirRows) {
    const auto h3 = manifestOf("video-minimax-h3-fl2va-mlx");
    EXPECT_EQ(h3.engine, ZandrelModelManifest::Engine::miniMaxH3);
    EXPECT_EQ(h3.precision, ZandrelModelManifest::Precision::int4);
    EXPECT_EQ(h3.quantization, (ZandrelModelManifest::Quantization{4, 64, "mlx-affine", std::nullopt,
                                                                   std::nullopt, std::nullopt}));
    EXPECT_EQ(h3.defaults, (ZandrelModelManifest::Defaults{31, 1.0, 12.0}));
    EXPECT_EQ(h3.components, ManagedModelComponentPresets::rootTextTransformerVAE());
    ASSERT_TRUE(h3.usageTerms);
    EXPECT_EQ(h3.usageTerms->at(0).license, "MiniMax-H3 Community License");
    ASSERT_TRUE(h3.sources);
    EXPECT_EQ(h3.sources->size(), 1u);
    EXPECT_EQ(h3.sources->at(0).role, "primary");

    const auto ltx23 = manifestOf("video-ltx23-av-mlx");
    EXPECT_EQ(ltx23.upstreamRepoId, *specNamed("video-ltx23-av-mlx").upstreamRepoId() + "@main");
    EXPECT_EQ(manifestOf("video-ltx23-full-mlx").supports,
              (std::vector<Capability>{Capability::videoGeneration, Capability::audioToVideoGeneration}));

    const auto scail = manifestOf("video-scail2-14b-mlx");
    ASSERT_TRUE(scail.sources);
    ASSERT_EQ(scail.sources->size(), 2u);
    EXPECT_EQ(scail.sources->at(1).role, "upstream_reference");
    EXPECT_EQ(scail.sources->at(1).repository, "zai-org/SCAIL-2");

    const auto sam = manifestOf("vision-segment-sam31");
    EXPECT_EQ(sam.upstreamRepoId, "facebook/sam3.1");
    ASSERT_TRUE(sam.sources);
    ASSERT_EQ(sam.sources->size(), 2u);
    EXPECT_EQ(sam.sources->at(1).role, "component");
    EXPECT_EQ(sam.sources->at(1).destinationPath, "tokenizer");

    const auto infinity = manifestOf("vision-ocr-infinity-pro-int8");
    EXPECT_EQ(infinity.upstreamRepoId, "Ostrevan/Infinity-Parser2-Pro-Int8@main");
    EXPECT_EQ(infinity.quantization,
              (ZandrelModelManifest::Quantization{8, 64, "mlx-quantized-linear", std::nullopt, std::nullopt,
                                                  std::nullopt}));

    EXPECT_EQ(manifestOf("vision-ocr-lighton-3-0.8b").tier, ZandrelModelManifest::Tier::nano);
    EXPECT_EQ(manifestOf("vision-ocr-lighton-3-4b").tier, ZandrelModelManifest::Tier::max);

    const auto pplx = [](std::string_view id) { return *manifestOf(id).supports; };
    EXPECT_NE(pplx("text-embed-pplx-v2-late-9b"), pplx("text-embed-pplx-v2-context-9b-preview"));
    EXPECT_EQ(pplx("text-embed-pplx-v2-context-9b-preview"),
              pplx("text-embed-pplx-v2-context-9b-preview-8bit"));

    const auto rivo = manifestOf("text-decide-rivo-multilingual");
    ASSERT_TRUE(rivo.components);
    EXPECT_EQ(rivo.components->tokenizer,
              ZandrelModelManifest::ComponentRef::local("multilingual/tokenizer"));
    EXPECT_EQ(manifestOf("text-decide-rivo").components->tokenizer,
              ZandrelModelManifest::ComponentRef::local("tokenizer"));
}

}  // namespace
}  // namespace zandrel
