#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"
#include "platform/Unicode.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogrows::quantization;
using catalogsource::personalRepository;
using catalogsource::PinnedCommit;
using mediarows::branchHub;
using mediarows::modelRestriction;
using mediarows::mounted;
using mediarows::pinnedHub;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit unlimitedOCRCommit = std::nullopt;
constexpr PinnedCommit infinityParserProCommit = std::nullopt;
constexpr PinnedCommit lightOnOCR1BCommit = std::nullopt;
constexpr PinnedCommit lightOnOCR08BCommit = std::nullopt;
constexpr PinnedCommit lightOnOCR4BCommit = std::nullopt;
constexpr PinnedCommit sam31Commit = std::nullopt;
constexpr PinnedCommit sam31TokenizerCommit = std::nullopt;
constexpr PinnedCommit terramindFloodCommit = std::nullopt;
constexpr PinnedCommit insightFaceCommit = std::nullopt;
constexpr PinnedCommit moge2Commit = std::nullopt;
constexpr PinnedCommit vdaSmallCommit = std::nullopt;
constexpr PinnedCommit vdaSmallMetricCommit = std::nullopt;
constexpr PinnedCommit da3SmallCommit = std::nullopt;
constexpr PinnedCommit qwenImageEdit2509Commit = std::nullopt;
constexpr PinnedCommit marigoldV2Commit = std::nullopt;
constexpr PinnedCommit tripoSRCommit = std::nullopt;
constexpr PinnedCommit instantMeshCommit = std::nullopt;
constexpr PinnedCommit trellis2Commit = std::nullopt;
constexpr PinnedCommit trellisImageLargeCommit = std::nullopt;
constexpr PinnedCommit dinov3Commit = std::nullopt;

constexpr std::string_view mainBranch = "main";
constexpr std::string_view marigoldV2Repository = "huawei-bayerlab/marigold-v2-0";
constexpr std::string_view metaAIWebAddress = "https://ai.meta.com";

// The hub source of a Qwen3.5-family checkpoint, which the Q35 runtime also reads to fetch and
// check its files; the catalog takes the OCR checkpoints' sources from it rather than restating them.
struct Q35HubProfile {
    std::string modelId;
    std::string upstreamRepoId;
    std::optional<std::string> upstreamRevision;
    std::vector<std::string> snapshotPatterns;
};

std::vector<std::string> q35CheckpointPatterns() {
    return {"LICENSE*",
            "NOTICE*",
            "config.json",
            "processor_config.json",
            "tokenizer.json",
            "tokenizer_config.json",
            "chat_template.jinja",
            "optiq_metadata.json",
            "model.safetensors",
            "model.safetensors.index.json",
            "*.safetensors"};
}

std::vector<std::string> q35ReleasePatterns() {
    auto patterns = q35CheckpointPatterns();
    patterns.insert(patterns.end(), {"generation_config.json", "README.md"});
    return patterns;
}

const std::vector<Q35HubProfile>& q35HubProfiles() {
    static const std::vector<Q35HubProfile> profiles{
        {"vision-ocr-lighton-3-0.8b", "lightonai/LightOnOCR-3-0.8B",
         catalogsource::revision(lightOnOCR08BCommit), q35ReleasePatterns()},
        {"vision-ocr-lighton-3-4b", "lightonai/LightOnOCR-3-4B", catalogsource::revision(lightOnOCR4BCommit),
         q35ReleasePatterns()},
        {"vision-ocr-infinity-pro", "infly/Infinity-Parser2-Pro",
         catalogsource::revision(infinityParserProCommit), q35CheckpointPatterns()},
        {"vision-ocr-infinity-pro-int8", "Ostrevan/Infinity-Parser2-Pro-Int8", std::string(mainBranch),
         q35CheckpointPatterns()},
    };
    return profiles;
}

// The profile tables are fixed data: an id the rows ask for must be in them.
const Q35HubProfile& q35Profile(std::string_view id) {
    const std::string key = lowercased(trimmed(id));
    for (const auto& profile : q35HubProfiles()) {
        if (profile.modelId == key) {
            return profile;
        }
    }
    throw std::logic_error("No Q35 hub profile for " + key);
}

HubFallbackConfig profileHub(const Q35HubProfile& profile) {
    return catalogrows::hub(profile.upstreamRepoId, profile.upstreamRevision, profile.snapshotPatterns);
}

// A repository text that names its pinned commit, or the bare repository while it is unpinned.
std::string pinnedRepositoryText(std::string_view repository, PinnedCommit commit) {
    return commit ? std::string(repository) + "@" + std::string(*commit) : std::string(repository);
}

struct VisionTemplate {
    Engine engine;
    Family family;
    Tier tier;
    Precision precision;
    std::vector<Capability> supports;
    std::optional<Components> components = std::nullopt;
    Upstream upstream = Upstream::specPinned();
    std::optional<ZandrelModelManifest::Quantization> quantization = std::nullopt;
};

ManagedModelManifestTemplate visionManifest(VisionTemplate row) {
    return {.engine = row.engine,
            .family = row.family,
            .tier = row.tier,
            .variant = ZandrelModelManifest::Variant::standard,
            .precision = row.precision,
            .quantization = std::move(row.quantization),
            .supports = std::move(row.supports),
            .components = std::move(row.components),
            .upstream = std::move(row.upstream)};
}

// A folder-installed model whose upstream is its own hub source.
struct VisionRow {
    std::string id;
    ManagedModelCategory category;
    Validation validation;
    HubFallbackConfig hub;
    bool autoDownload;
    std::int64_t bytes;
    std::vector<std::string> commands;
    VisionTemplate manifest;
    ManagedModelCapabilityMetadata capability;
    std::optional<ManagedModelUsageRestriction> restriction = std::nullopt;
    std::vector<MountedHubFallbackConfig> mounts = {};
};

ManagedModelSpec::Fields vision(VisionRow row) {
    return {.id = std::move(row.id),
            .category = row.category,
            .installShape = ManagedModelInstallShape::directoryRoot(),
            .hubFallback = row.hub,
            .mountedHubFallbacks = std::move(row.mounts),
            .upstreamRepoId = row.hub.repoId,
            .upstreamRevision = row.hub.revision,
            .usageRestriction = std::move(row.restriction),
            .validationKind = row.validation,
            .runtimeAutoDownloadAllowed = row.autoDownload,
            .estimatedDownloadBytes = row.bytes,
            .defaultCLICommands = std::move(row.commands),
            .manifestTemplate = visionManifest(std::move(row.manifest)),
            .capability = std::move(row.capability)};
}

ManagedModelSpec::Fields lightOnQwenSpec(ManagedModelID id, std::int64_t downloadBytes) {
    const bool small = id == ManagedModelID::lightOnOCR3Small;
    const auto& profile = q35Profile(rawValue(id));
    return vision(
        {std::string(rawValue(id)),
         ManagedModelCategory::visionOCR,
         Validation::q35,
         profileHub(profile),
         true,
         downloadBytes,
         {"vision ocr"},
         {Engine::qwen35HybridMoE,
          Family::ocr,
          small ? Tier::nano : Tier::max,
          Precision::bf16,
          {Capability::visionOCR},
          ManagedModelComponentPresets::rootText()},
         small ? display("LightOnOCR 3 0.8B", "Fast native Qwen3.5 OCR with optional document grounding.", 8,
                         16)
               : display("LightOnOCR 3 4B",
                         "Quality-focused native Qwen3.5 OCR with optional document grounding.", 16, 24)});
}

// Marigold V2 runs on the Qwen image-edit base with its depth adapter mounted beside it.
HubFallbackConfig marigoldV2BaseHubFallback() {
    return pinnedHub("Qwen/Qwen-Image-Edit-2509", qwenImageEdit2509Commit,
                     {"model_index.json", "scheduler/*", "transformer/*", "vae/*"});
}

std::vector<MountedHubFallbackConfig> marigoldV2MountedHubFallbacks() {
    return {mounted("marigold",
                    pinnedHub(std::string(marigoldV2Repository), marigoldV2Commit,
                              {"depth/Log-stage2/trainables.safetensors",
                               "qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_embeds.pt",
                               "qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_mask.pt",
                               "LICENSE*", "manifest.json"}))};
}

HubFallbackConfig trellis2PrimaryHubFallback() {
    std::vector<std::string> patterns{"README.md", "pipeline.json"};
    for (const char* checkpoint : {"ss_flow_img_dit_1_3B_64_bf16", "slat_flow_img2shape_dit_1_3B_512_bf16",
                                   "slat_flow_imgshape2tex_dit_1_3B_512_bf16",
                                   "shape_dec_next_dc_f16c32_fp16", "tex_dec_next_dc_f16c32_fp16"}) {
        patterns.push_back("ckpts/" + std::string(checkpoint) + ".json");
        patterns.push_back("ckpts/" + std::string(checkpoint) + ".safetensors");
    }
    return pinnedHub("microsoft/TRELLIS.2-4B", trellis2Commit, std::move(patterns));
}

std::vector<MountedHubFallbackConfig> trellis2MountedHubFallbacks() {
    return {mounted("dependencies/trellis-image-large",
                    pinnedHub("microsoft/TRELLIS-image-large", trellisImageLargeCommit,
                              {"README.md", "ckpts/ss_dec_conv3d_16l8_fp16.json",
                               "ckpts/ss_dec_conv3d_16l8_fp16.safetensors"})),
            mounted("dependencies/dinov3", pinnedHub("facebook/dinov3-vitl16-pretrain-lvd1689m", dinov3Commit,
                                                     {"LICENSE.md", "README.md", "config.json",
                                                      "preprocessor_config.json", "model.safetensors"}))};
}

std::vector<ManagedModelSpec> buildVisionSpecs() {
    const auto sam31Hub = pinnedHub("mlx-community/sam3.1-bf16", sam31Commit,
                                    {"LICENSE*", "README.md", "config.json", "model.safetensors",
                                     "model.safetensors.index.json", "*.safetensors"});
    const auto buffaloHub =
        pinnedHub(personalRepository("insightface"), insightFaceCommit,
                  {"LICENSE*", "README.md", "buffalo_l/det_10g.onnx", "buffalo_l/w600k_r50.onnx"});
    const auto& infinityPro = q35Profile("vision-ocr-infinity-pro");
    const auto& infinityProInt8 = q35Profile("vision-ocr-infinity-pro-int8");
    const auto trellisPrimary = trellis2PrimaryHubFallback();

    ManagedModelSpec::Fields marigold{
        .id = "vision-depth-marigold-v2",
        .category = ManagedModelCategory::visionDepth,
        .installShape = ManagedModelInstallShape::structuredRoot(),
        .hubFallback = marigoldV2BaseHubFallback(),
        .mountedHubFallbacks = marigoldV2MountedHubFallbacks(),
        .upstreamRepoId = std::string(marigoldV2Repository),
        .upstreamRevision = catalogsource::revision(marigoldV2Commit),
        .validationKind = Validation::marigoldV2,
        .estimatedDownloadBytes = 42988353807,
        .defaultCLICommands = {"vision depth"},
        .apiAvailability = ManagedModelAPIAvailability::cliOnly,
        // The weights are stored in bf16 and quantized to 4 bits as they load, so the manifest
        // states the running precision without a stored quantization.
        .manifestTemplate = visionManifest(
            {Engine::marigoldV2,
             Family::depth,
             Tier::large,
             Precision::int4,
             {Capability::relativeDepth},
             std::nullopt,
             Upstream::explicitText(pinnedRepositoryText(marigoldV2Repository, marigoldV2Commit))}),
        .capability = display("Single-image relative depth",
                              "Estimates relative depth with Marigold V2. Loads the BF16 base before 4-bit "
                              "quantization.",
                              64, 96)};

    ManagedModelSpec::Fields trellis2{
        .id = "image-3d-trellis2-4b",
        .category = ManagedModelCategory::image3D,
        .installShape = ManagedModelInstallShape::structuredRoot(),
        .hubFallback = trellisPrimary,
        .mountedHubFallbacks = trellis2MountedHubFallbacks(),
        .upstreamRepoId = trellisPrimary.repoId,
        .upstreamRevision = trellisPrimary.revision,
        .usageRestriction = modelRestriction(
            "TRELLIS.2 downloads a manually gated DINOv3 component governed by Meta's custom DINOv3 License.",
            "DINOv3 License", "facebook/dinov3-vitl16-pretrain-lvd1689m", dinov3Commit,
            std::string(metaAIWebAddress) + "/resources/models-and-libraries/dinov3-license/",
            "DINOv3 image encoder"),
        .validationKind = Validation::trellis2,
        .estimatedDownloadBytes = 11010775158,
        .defaultCLICommands = {"image reconstruct-3d-trellis2", "vision image-to-3d-trellis2"},
        .manifestTemplate = visionManifest({Engine::trellis2,
                                            Family::threeD,
                                            Tier::max,
                                            Precision::bf16,
                                            {Capability::imageTo3D, Capability::meshGeneration}}),
        .capability = display("PBR O-Voxel object mesh",
                              "Reconstructs a 512-resolution PBR O-Voxel object mesh from one image with the "
                              "native MLX TRELLIS.2 runtime.",
                              64, 128)};

    auto lightOn = vision(
        {"vision-ocr-lighton",
         ManagedModelCategory::visionOCR,
         Validation::lightOnOCR,
         pinnedHub("lightonai/LightOnOCR-3-1B", lightOnOCR1BCommit,
                   {"added_tokens.json", "chat_template.jinja", "config.json", "generation_config.json",
                    "model.safetensors", "processor_config.json", "special_tokens_map.json", "tokenizer.json",
                    "tokenizer_config.json"}),
         true,
         2022801518,
         {"vision ocr"},
         {Engine::lightOnOCR,
          Family::ocr,
          Tier::latest,
          Precision::bf16,
          {Capability::visionOCR},
          Components{.tokenizer = Ref::anyOf({Ref::local("tokenizer"), Ref::local(".")}),
                     .textEncoder = Ref::local(".")}},
         display("OCR", "Reads text from images and documents with the LightOn OCR runtime.", 8, 16, true)});
    lightOn.installShape = ManagedModelInstallShape::structuredRoot();

    return catalogrows::specsFrom({
        vision({"vision-ocr-unlimited-2",
                ManagedModelCategory::visionOCR,
                Validation::unlimitedOCR,
                pinnedHub("baidu/Unlimited-OCR-2", unlimitedOCRCommit,
                          {"config.json", "tokenizer.json", "tokenizer_config.json",
                           "special_tokens_map.json", "model.safetensors.index.json",
                           "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"}),
                false,
                6700000000,
                {"vision ocr"},
                {Engine::unlimitedOCR,
                 Family::ocr,
                 Tier::latest,
                 Precision::bf16,
                 {Capability::visionOCR},
                 ManagedModelComponentPresets::rootText()},
                display("Unlimited-OCR-2",
                        "Native BF16 document OCR with ordered pages and learned sparse reference attention.",
                        16, 24)}),
        vision({"vision-ocr-infinity-pro",
                ManagedModelCategory::visionOCR,
                Validation::q35,
                profileHub(infinityPro),
                false,
                140660178944,
                {"vision ocr"},
                {Engine::qwen35HybridMoE,
                 Family::ocr,
                 Tier::max,
                 Precision::bf16,
                 {Capability::chat, Capability::visionChat, Capability::visionOCR},
                 ManagedModelComponentPresets::rootText()},
                display("Infinity-Parser2 Pro OCR",
                        "Runs the heavyweight native Infinity-Parser2 Pro eval model for document parsing.",
                        128, 192)}),
        vision({"vision-ocr-infinity-pro-int8",
                ManagedModelCategory::visionOCR,
                Validation::q35,
                profileHub(infinityProInt8),
                false,
                40802189312,
                {"vision ocr"},
                {Engine::qwen35HybridMoE,
                 Family::ocr,
                 Tier::max,
                 Precision::int8,
                 {Capability::chat, Capability::visionChat, Capability::visionOCR},
                 ManagedModelComponentPresets::rootText(),
                 Upstream::specPinned(),
                 quantization(8, 64, "mlx-quantized-linear")},
                display("Infinity-Parser2 Pro int8 OCR",
                        "Runs the quantized native Infinity-Parser2 Pro model for quality-focused OCR evals.",
                        64, 96)}),
        std::move(lightOn),
        lightOnQwenSpec(ManagedModelID::lightOnOCR3Small, 1705971840),
        lightOnQwenSpec(ManagedModelID::lightOnOCR3FourB, 9110359024),
        vision({"vision-segment-sam31",
                ManagedModelCategory::visionSegment,
                Validation::sam31,
                sam31Hub,
                false,
                3498072777,
                {"vision segment", "vision track", "vision track-live", "video prepare-masks"},
                {Engine::samSegmentation,
                 Family::sam,
                 Tier::latest,
                 Precision::unknown,
                 {Capability::visionSegmentation, Capability::visionTracking},
                 ManagedModelComponentPresets::sam(),
                 Upstream::explicitText("facebook/sam3.1")},
                display("Vision segmentation",
                        "Segments and tracks objects in images or video frames with SAM 3.1.", 16, 24),
                modelRestriction(
                    "SAM 3.1 uses Meta's custom SAM License, including trade-control, prohibited-use, "
                    "redistribution, and research-attribution conditions.",
                    "SAM License", sam31Hub.repoId, sam31Commit,
                    std::string(catalogsource::hubWebAddress) + "/facebook/sam3.1/blob/main/LICENSE"),
                {mounted("tokenizer",
                         pinnedHub(personalRepository("sam3.1"), sam31TokenizerCommit,
                                   {"LICENSE*", "README.md", "tokenizer.json", "tokenizer_config.json",
                                    "vocab.json", "merges.txt", "special_tokens_map.json"}))}}),
        vision({"vision-ground-falcon-perception",
                ManagedModelCategory::visionGround,
                Validation::falconPerception,
                branchHub("tiiuae/Falcon-Perception", std::string(mainBranch),
                          {"config.json", "tokenizer.json", "tokenizer_config.json",
                           "special_tokens_map.json", "generation_config.json", "model.safetensors",
                           "model.safetensors.index.json", "*.safetensors"}),
                false,
                2534591776,
                {"vision ground"},
                {Engine::falconPerception,
                 Family::falcon,
                 Tier::latest,
                 Precision::unknown,
                 {Capability::visionGrounding, Capability::visionDetection, Capability::visionSegmentation},
                 ManagedModelComponentPresets::falconPerception(),
                 Upstream::spec()},
                display("Vision grounding",
                        "Finds and labels objects in images with Falcon Perception grounding.", 16, 24)}),
        vision(
            {"vision-flood-terramind-base",
             ManagedModelCategory::visionFlood,
             Validation::terramindFlood,
             pinnedHub("ibm-esa-geospatial/TerraMind-base-Flood", terramindFloodCommit,
                       {"README.md", "LICENSE*", "NOTICE*", "TerraMind_v1_base_ImpactMesh_flood.pt",
                        "terramind_v1_base_impactmesh_flood.yaml"}),
             false,
             673199088,
             {"geo flood"},
             {Engine::terramindFlood,
              Family::terramind,
              Tier::base,
              Precision::fp32,
              {Capability::floodSegmentation}},
             display(
                 "Geospatial flood segmentation",
                 "Maps floods from four timesteps of Sentinel-2, Sentinel-1, and DEM inputs with native MLX.",
                 16, 24)}),
        vision(
            {"vision-face-buffalo-l",
             ManagedModelCategory::visionFace,
             Validation::insightFaceBuffaloL,
             buffaloHub,
             false,
             191307687,
             {"vision face detect", "vision face embed", "vision face compare", "vision face batch"},
             {Engine::insightFace,
              Family::face,
              Tier::latest,
              Precision::fp32,
              {Capability::faceDetection, Capability::faceLandmarks, Capability::faceEmbedding,
               Capability::faceVerification}},
             display("Face analysis",
                     "Detects faces and landmarks, creates identity embeddings, and compares people locally.",
                     8, 16),
             modelRestriction(
                 "InsightFace Buffalo-L pretrained weights are limited to non-commercial research use.",
                 "InsightFace pretrained model non-commercial research terms", buffaloHub.repoId,
                 insightFaceCommit,
                 std::string(catalogsource::codeHost) + "/deepinsight/insightface#license")}),
        vision({"vision-geometry-moge2-small",
                ManagedModelCategory::visionGeometry,
                Validation::moge2,
                pinnedHub(personalRepository("moge-2-vits-normal-onnx"), moge2Commit,
                          {"model.onnx", "LICENSE*", "NOTICE*"}),
                true,
                140852051,
                {"vision geometry"},
                {Engine::moge2,
                 Family::geometry,
                 Tier::small,
                 Precision::fp32,
                 {Capability::metricDepth, Capability::surfaceNormals, Capability::pointMap,
                  Capability::cameraIntrinsics, Capability::pointCloud}},
                display("Metric image geometry",
                        "Predicts metric depth, point maps, normals, masks, and camera intrinsics with "
                        "MoGe-2 Small.",
                        8, 16)}),
        vision({"vision-depth-vda-small",
                ManagedModelCategory::visionDepth,
                Validation::videoDepthAnything,
                pinnedHub("depth-anything/Video-Depth-Anything-Small", vdaSmallCommit,
                          {"video_depth_anything_vits.pth", "LICENSE*", "NOTICE*"}),
                false,
                116440756,
                {"vision depth-video"},
                {Engine::videoDepthAnything,
                 Family::depth,
                 Tier::small,
                 Precision::fp32,
                 {Capability::relativeDepth, Capability::temporalDepth}},
                display("Temporal relative depth",
                        "Predicts temporally consistent affine-relative video depth with Video Depth "
                        "Anything Small.",
                        16, 32)}),
        vision({"vision-depth-vda-small-metric",
                ManagedModelCategory::visionDepth,
                Validation::videoDepthAnything,
                pinnedHub("depth-anything/Metric-Video-Depth-Anything-Small", vdaSmallMetricCommit,
                          {"metric_video_depth_anything_vits.pth", "LICENSE*", "NOTICE*"}),
                false,
                116444063,
                {"vision depth-video"},
                {Engine::videoDepthAnything,
                 Family::depth,
                 Tier::small,
                 Precision::fp32,
                 {Capability::metricDepth, Capability::temporalDepth}},
                display("Temporal metric depth",
                        "Predicts temporally consistent metric video depth with Video Depth Anything Small.",
                        16, 32)}),
        vision(
            {"vision-geometry-da3-small",
             ManagedModelCategory::visionGeometry,
             Validation::depthAnything3,
             pinnedHub("depth-anything/DA3-SMALL", da3SmallCommit,
                       {"config.json", "model.safetensors", "LICENSE*", "NOTICE*"}),
             true,
             137248940,
             {"vision geometry-multiview"},
             {Engine::depthAnything3,
              Family::geometry,
              Tier::small,
              Precision::fp32,
              {Capability::relativeDepth, Capability::cameraIntrinsics, Capability::cameraExtrinsics,
               Capability::pointCloud}},
             display(
                 "Multi-view scene geometry",
                 "Predicts relative depth, confidence, intrinsics, and extrinsics across multiple views with "
                 "DA3 Small.",
                 12, 24)}),
        std::move(marigold),
        vision(
            {"image-3d-triposr",
             ManagedModelCategory::image3D,
             Validation::tripoSR,
             pinnedHub("stabilityai/TripoSR", tripoSRCommit,
                       {"config.yaml", "model.ckpt", "LICENSE*", "NOTICE*"}),
             false,
             1677247729,
             {"image reconstruct-3d", "vision image-to-3d"},
             {Engine::tripoSR,
              Family::threeD,
              Tier::small,
              Precision::fp32,
              {Capability::imageTo3D, Capability::meshGeneration}},
             display("Single-image object mesh",
                     "Reconstructs a normalized object mesh and vertex colors from one image with TripoSR.",
                     16, 32)}),
        vision(
            {"image-3d-instantmesh-base",
             ManagedModelCategory::image3D,
             Validation::instantMesh,
             pinnedHub("TencentARC/InstantMesh", instantMeshCommit,
                       {"instant_mesh_base.ckpt", "LICENSE*", "NOTICE*"}),
             false,
             1253574354,
             {"image reconstruct-3d-multiview", "vision image-to-3d-multiview"},
             {Engine::instantMesh,
              Family::threeD,
              Tier::base,
              Precision::fp32,
              {Capability::multiViewReconstruction, Capability::meshGeneration}},
             display(
                 "Multi-view object mesh",
                 "Reconstructs a FlexiCubes object mesh from licensed user-supplied views with InstantMesh "
                 "Base.",
                 24, 48)}),
        std::move(trellis2),
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& visionSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildVisionSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
