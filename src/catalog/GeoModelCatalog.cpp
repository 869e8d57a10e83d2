#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogsource::PinnedCommit;
using mediarows::pinnedHub;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit terramindFireCommit = std::nullopt;

// The released earth-observation checkpoints, as the geo runtimes also read them to fetch and check
// their sources. Commits and byte counts stay open until the catalog pins them.
enum class TESSERAVariant { nano, small, medium, large, teacher };

struct TESSERASourceSpec {
    TESSERAVariant variant;
    std::string modelID;
    std::string sourceRepository;
    PinnedCommit sourceRevision;
    std::string sourceCheckpointFilename;
    std::optional<std::int64_t> sourceCheckpointByteCount;
};

enum class OlmoEarthVariant { nano, tiny, small, base };

struct OlmoEarthSourceSpec {
    OlmoEarthVariant variant;
    std::string modelID;
    std::string sourceRepository;
    PinnedCommit sourceRevision;
    std::optional<std::int64_t> sourceWeightsByteCount;
};

const std::vector<TESSERASourceSpec>& tesseraSourceSpecs() {
    static const std::vector<TESSERASourceSpec> specs{
        {TESSERAVariant::nano, "vision-embed-tessera-v2-nano", "geotessera/TESSERA-V-2.0-2B-N", std::nullopt,
         "ckpt/student_nano.pt", std::nullopt},
        {TESSERAVariant::small, "vision-embed-tessera-v2-small", "geotessera/TESSERA-V-2.0-2B-S",
         std::nullopt, "ckpt/student_small.pt", std::nullopt},
        {TESSERAVariant::medium, "vision-embed-tessera-v2-medium", "geotessera/TESSERA-V-2.0-2B-M",
         std::nullopt, "ckpt/student_medium.pt", std::nullopt},
        {TESSERAVariant::large, "vision-embed-tessera-v2-large", "geotessera/TESSERA-V-2.0-2B-L",
         std::nullopt, "ckpt/student_large.pt", std::nullopt},
        {TESSERAVariant::teacher, "vision-embed-tessera-v2-teacher", "geotessera/TESSERA-V-2.0-2B-Teacher",
         std::nullopt, "ckpt/tessera_v2_2B_teacher.pt", std::nullopt},
    };
    return specs;
}

const std::vector<OlmoEarthSourceSpec>& olmoEarthSourceSpecs() {
    static const std::vector<OlmoEarthSourceSpec> specs{
        {OlmoEarthVariant::nano, "vision-embed-olmoearth-v12-nano", "allenai/OlmoEarth-v1_2-Nano",
         std::nullopt, std::nullopt},
        {OlmoEarthVariant::tiny, "vision-embed-olmoearth-v12-tiny", "allenai/OlmoEarth-v1_2-Tiny",
         std::nullopt, std::nullopt},
        {OlmoEarthVariant::small, "vision-embed-olmoearth-v12-small", "allenai/OlmoEarth-v1_2-Small",
         std::nullopt, std::nullopt},
        {OlmoEarthVariant::base, "vision-embed-olmoearth-v12-base", "allenai/OlmoEarth-v1_2-Base",
         std::nullopt, std::nullopt},
    };
    return specs;
}

ManagedModelManifestTemplate embeddingManifest(Engine engine, Family family, Tier tier) {
    return {.engine = engine,
            .family = family,
            .tier = tier,
            .variant = ZandrelModelManifest::Variant::standard,
            .precision = ZandrelModelManifest::Precision::fp32,
            .supports = std::vector<Capability>{Capability::earthObservationEmbedding},
            .upstream = Upstream::specPinned()};
}

struct VariantPresentation {
    Tier tier;
    ManagedModelCapabilityMetadata capability;
};

VariantPresentation presentation(TESSERAVariant variant) {
    switch (variant) {
        case TESSERAVariant::nano:
            return {Tier::nano,
                    display("TESSERA v2 Nano time-series embeddings",
                            "Encodes Sentinel-1/2 observation sequences into 128-dimensional retrieval "
                            "and analysis vectors.",
                            4, 6)};
        case TESSERAVariant::small:
            return {
                Tier::small,
                display("TESSERA v2 Small time-series embeddings",
                        "Adds temporal capacity for compact Sentinel-1/2 representation workflows.", 6, 8)};
        case TESSERAVariant::medium:
            return {Tier::medium,
                    display("TESSERA v2 Medium time-series embeddings",
                            "Balances temporal representation quality and latency on entry Apple "
                            "Silicon machines.",
                            8, 12)};
        case TESSERAVariant::large:
            return {Tier::large, display("TESSERA v2 Large time-series embeddings",
                                         "Runs the strongest deployable TESSERA v2 student for Sentinel-1/2 "
                                         "time-series analysis.",
                                         8, 16)};
        case TESSERAVariant::teacher:
            return {Tier::max,
                    display("TESSERA v2 2B Teacher embeddings",
                            "Runs the full 2.06B research encoder for 1,024-dimensional Sentinel-1/2 "
                            "time-series embeddings.",
                            24, 32)};
    }
    return {};
}

VariantPresentation presentation(OlmoEarthVariant variant) {
    switch (variant) {
        case OlmoEarthVariant::nano:
            return {Tier::nano, display("OlmoEarth v1.2 Nano embeddings",
                                        "Creates compact multisensor spatial embeddings from Sentinel-2, "
                                        "Sentinel-1, or Landsat imagery.",
                                        4, 8)};
        case OlmoEarthVariant::tiny:
            return {
                Tier::tiny,
                display("OlmoEarth v1.2 Tiny embeddings",
                        "Creates efficient multisensor spatial embeddings on entry Apple Silicon machines.",
                        8, 12)};
        case OlmoEarthVariant::small:
            return {Tier::small,
                    display("OlmoEarth v1.2 Small embeddings",
                            "Increases multisensor Earth-observation representation capacity for local "
                            "analysis.",
                            12, 16)};
        case OlmoEarthVariant::base:
            return {Tier::base,
                    display("OlmoEarth v1.2 Base embeddings",
                            "Runs the largest OlmoEarth v1.2 encoder for multisensor humanitarian and "
                            "environmental analysis.",
                            16, 24)};
    }
    return {};
}

ManagedModelSpec::Fields tesseraSpec(const TESSERASourceSpec& source) {
    auto shown = presentation(source.variant);
    return {.id = source.modelID,
            .category = ManagedModelCategory::visionEmbed,
            .installShape = ManagedModelInstallShape::directoryRoot(),
            .hubFallback = pinnedHub(source.sourceRepository, source.sourceRevision,
                                     {"README.md", source.sourceCheckpointFilename}),
            .upstreamRepoId = source.sourceRepository,
            .upstreamRevision = catalogsource::revision(source.sourceRevision),
            .validationKind = Validation::tessera,
            .estimatedDownloadBytes = source.sourceCheckpointByteCount,
            .defaultCLICommands = {"geo tessera"},
            .manifestTemplate = embeddingManifest(Engine::tessera, Family::tessera, shown.tier),
            .capability = std::move(shown.capability)};
}

ManagedModelUsageRestriction olmoEarthRestriction(const OlmoEarthSourceSpec& source) {
    return mediarows::modelRestriction(
        "OlmoEarth permits broad use but prohibits military and defense applications, intelligence "
        "gathering, "
        "human surveillance and policing, and extractive activities such as drilling, mining, and "
        "deforestation.",
        "OlmoEarth Artifact License", source.sourceRepository, source.sourceRevision,
        catalogsource::pinnedHubBlobURL(source.sourceRepository, source.sourceRevision, "LICENSE.txt"));
}

ManagedModelSpec::Fields olmoEarthSpec(const OlmoEarthSourceSpec& source) {
    auto shown = presentation(source.variant);
    return {.id = source.modelID,
            .category = ManagedModelCategory::visionEmbed,
            .installShape = ManagedModelInstallShape::directoryRoot(),
            .hubFallback = pinnedHub(source.sourceRepository, source.sourceRevision,
                                     {"README.md", "LICENSE*", "weights.pth", "config.json"}),
            .upstreamRepoId = source.sourceRepository,
            .upstreamRevision = catalogsource::revision(source.sourceRevision),
            .usageRestriction = olmoEarthRestriction(source),
            .validationKind = Validation::olmoEarth,
            .estimatedDownloadBytes = source.sourceWeightsByteCount,
            .defaultCLICommands = {"geo olmoearth"},
            .manifestTemplate = embeddingManifest(Engine::olmoEarth, Family::olmoEarth, shown.tier),
            .capability = std::move(shown.capability)};
}

ManagedModelSpec::Fields terramindFireSpec() {
    const std::string repository = "ibm-esa-geospatial/TerraMind-base-Fire";
    return {
        .id = "vision-fire-terramind-base",
        .category = ManagedModelCategory::visionFire,
        .installShape = ManagedModelInstallShape::directoryRoot(),
        .hubFallback = pinnedHub(repository, terramindFireCommit,
                                 {"README.md", "LICENSE*", "NOTICE*", "TerraMind_v1_base_ImpactMesh_fire.pt",
                                  "terramind_v1_base_impactmesh_fire.yaml"}),
        .upstreamRepoId = repository,
        .upstreamRevision = catalogsource::revision(terramindFireCommit),
        .validationKind = Validation::terramindFire,
        .estimatedDownloadBytes = 673193610,
        .defaultCLICommands = {"geo fire"},
        .manifestTemplate = {{.engine = Engine::terramindFire,
                              .family = Family::terramind,
                              .tier = Tier::base,
                              .variant = ZandrelModelManifest::Variant::standard,
                              .precision = ZandrelModelManifest::Precision::fp32,
                              .supports = std::vector<Capability>{Capability::fireSegmentation},
                              .upstream = Upstream::specPinned()}},
        .capability =
            display("Geospatial fire segmentation",
                    "Maps burned areas from four timesteps of Sentinel-2, Sentinel-1, and DEM inputs "
                    "with native MLX.",
                    16, 24)};
}

std::vector<ManagedModelSpec> buildGeoExpansionSpecs() {
    std::vector<ManagedModelSpec::Fields> rows{terramindFireSpec()};
    for (const auto& source : tesseraSourceSpecs()) {
        rows.push_back(tesseraSpec(source));
    }
    for (const auto& source : olmoEarthSourceSpecs()) {
        rows.push_back(olmoEarthSpec(source));
    }
    return catalogrows::specsFrom(std::move(rows));
}

}  // namespace

const std::vector<ManagedModelSpec>& geoExpansionSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildGeoExpansionSpecs();
    return specs;
}

std::optional<std::string> tesseraSourceCheckpointFilename(std::string_view modelID) {
    for (const auto& source : tesseraSourceSpecs()) {
        if (source.modelID == modelID) {
            return source.sourceCheckpointFilename;
        }
    }
    return std::nullopt;
}

}  // namespace zandrel::ManagedModelCatalog
