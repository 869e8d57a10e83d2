#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogrows::quantization;
using catalogsource::personalRepository;
using catalogsource::PinnedCommit;
using mediarows::defaults;
using mediarows::pinnedHub;
using mediarows::term;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit ltxDistilledCommit = std::nullopt;
// The three LTX 2.3 packages are cuts of one repository state.
constexpr PinnedCommit ltx23MLXCommit = std::nullopt;
constexpr PinnedCommit ltx25DistilledCommit = std::nullopt;
constexpr PinnedCommit ltx25FullCommit = std::nullopt;
constexpr PinnedCommit ltx25TextEncoderCommit = std::nullopt;
constexpr PinnedCommit gemma3TextEncoderCommit = std::nullopt;
constexpr PinnedCommit wan22Commit = std::nullopt;
constexpr PinnedCommit h3FL2VAQ4Commit = std::nullopt;
constexpr PinnedCommit h3FL2VABF16Commit = std::nullopt;
constexpr PinnedCommit h3FL2VAQ8Commit = std::nullopt;
constexpr PinnedCommit h3FastH3Commit = std::nullopt;
constexpr PinnedCommit h3Ref2VACommit = std::nullopt;
constexpr PinnedCommit cosmos3EdgeCommit = std::nullopt;
constexpr PinnedCommit scail2MLXCommit = std::nullopt;
constexpr PinnedCommit scail2UpstreamCommit = std::nullopt;
constexpr PinnedCommit dreamXCommit = std::nullopt;

constexpr std::string_view gemmaDeveloperSite = "https://ai.google.dev";

std::string ltx23MLXRepository() {
    return personalRepository("ltx-2.3-mlx");
}

std::string wan22MLXRepository() {
    return personalRepository("wan2.2-ti2v-5b-mlx");
}

ManagedModelUsageRestriction ltxUsageRestriction(const std::string& sourceRepoId, PinnedCommit sourceRevision,
                                                 std::vector<ManagedModelUsageTerm> additionalTerms) {
    const std::string summary =
        "LTX-2 uses a custom community license; entities with at least USD 10M annual revenue need a paid "
        "commercial license, and acceptable-use conditions apply.";
    std::vector<ManagedModelUsageTerm> terms{
        term("model", "LTX-2 Community License Agreement", summary, sourceRepoId, sourceRevision,
             std::string(catalogsource::codeHost) + "/Lightricks/LTX-2/blob/main/LICENSE.md")};
    terms.insert(terms.end(), additionalTerms.begin(), additionalTerms.end());
    return {summary, std::move(terms)};
}

ManagedModelUsageTerm gemma3TextEncoderTerm() {
    return term("Gemma 3 text encoder", "Gemma Terms of Use",
                "The LTX 2.3 text-encoder companion is distributed under the Gemma Terms of Use and Gemma "
                "Prohibited Use Policy.",
                "mlx-community/gemma-3-12b-it-4bit", gemma3TextEncoderCommit,
                std::string(gemmaDeveloperSite) + "/gemma/terms");
}

ManagedModelUsageTerm gemma4TextEncoderTerm() {
    return term(
        "Gemma 4 text encoder", "Apache License 2.0",
        "The packed LTX 2.5 text encoder includes Gemma 4 weights distributed under the Apache License "
        "2.0.",
        "Lightricks/LTX-2.5", ltx25TextEncoderCommit, std::string(gemmaDeveloperSite) + "/gemma/apache_2");
}

const ManagedModelUsageRestriction& miniMaxH3UsageRestriction() {
    static const ManagedModelUsageRestriction restriction = mediarows::modelRestriction(
        "MiniMax-H3 weights may not be used, distributed, or displayed in the United States, European Union, "
        "United Kingdom, or Republic of Korea; downstream distribution also requires the Community License "
        "agreement, notice, and safeguards.",
        "MiniMax-H3 Community License", "MiniMaxAI/MiniMax-H3", catalogsource::miniMaxH3Commit,
        mediarows::hubLicense("MiniMaxAI/MiniMax-H3", catalogsource::miniMaxH3Commit, "LICENSE"));
    return restriction;
}

// The files every compact H3 package carries before its own additions.
std::vector<std::string> h3PackageFiles() {
    return {"config.json",
            "transformer.safetensors",
            "text_encoder.safetensors",
            "tokenizer.json",
            "tokenizer_config.json",
            "video_vae.safetensors",
            "audio_vae.safetensors",
            "LICENSE",
            "NOTICE",
            "MODIFICATIONS.md"};
}

std::vector<std::string> withFiles(std::vector<std::string> files, const std::vector<std::string>& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

std::vector<std::string> h3CompactArtifactFiles() {
    return withFiles(h3PackageFiles(), {"adaln_cache.safetensors", "SOURCE_MANIFEST.json",
                                        "transformer.conversion.json", "SHA256SUMS"});
}

// The cache-pack files of the production schedules belong to the H3 family's resources; until
// they are listed there the package is fetched by its fixed files.
std::vector<std::string> h3CompactBF16AndQ8ArtifactFiles() {
    return withFiles(h3PackageFiles(), {"adaln_cache.refresh.json", "SOURCE_MANIFEST.json",
                                        "transformer.conversion.json", "SHA256SUMS"});
}

std::vector<std::string> h3FastH3ArtifactFiles() {
    return withFiles(h3PackageFiles(), {"SOURCE_MANIFEST.json", "transformer.conversion.json", "SHA256SUMS",
                                        "fastvideo_fasth3_4step_v1_vsa_datafree_rank64.safetensors",
                                        "fastvideo_fasth3_v1_vsa_datafree_adaln_cache.safetensors",
                                        "FASTH3_SOURCE_MANIFEST.json", "FASTH3_CONVERSION.json"});
}

std::vector<std::string> h3Ref2VAArtifactFiles() {
    return h3CompactArtifactFiles();
}

std::vector<std::string> ltx23DistilledSnapshotPatterns() {
    return {"LICENSE*",
            "README.md",
            "config.json",
            "embedded_config.json",
            "split_model.json",
            "connector.safetensors",
            "transformer-distilled.safetensors",
            "vae_decoder.safetensors",
            "vae_encoder.safetensors",
            "audio_vae.safetensors",
            "vocoder.safetensors",
            "spatial_upscaler_x2_v1_1.safetensors",
            "spatial_upscaler_x2_v1_1_config.json",
            "spatial_upscaler_x1_5_v1_0.safetensors",
            "spatial_upscaler_x1_5_v1_0_config.json",
            "temporal_upscaler_x2_v1_0.safetensors",
            "temporal_upscaler_x2_v1_0_config.json"};
}

// A download fetches the licence and read-me and exactly the files a complete folder must hold.
const std::vector<std::string>& ltx23A2VSnapshotPatterns() {
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> list{"LICENSE*", "README.md"};
        const auto& files = ModelFolderLayouts::ltx23AudioToVideoFiles();
        list.insert(list.end(), files.begin(), files.end());
        return list;
    }();
    return patterns;
}

// The full package adds the generated-audio vocoder to the audio-to-video set.
const std::vector<std::string>& ltx23FullMLXSnapshotPatterns() {
    static const std::vector<std::string> patterns =
        withFiles(ltx23A2VSnapshotPatterns(), {"vocoder.safetensors"});
    return patterns;
}

std::vector<std::string> scail2SnapshotPatterns() {
    std::vector<std::string> patterns{"LICENSE",          "README.md",   "ZANDREL_CONVERSION.json",
                                      "clip.safetensors", "config.json", "zandrel_model.json"};
    for (int shard = 1; shard <= 8; ++shard) {
        patterns.push_back("model-0000" + std::to_string(shard) + "-of-00008.safetensors");
    }
    return withFiles(std::move(patterns),
                     {"model-fp32-islands.safetensors", "model.safetensors.index.json", "provenance.json",
                      "t5_encoder-00001-of-00003.safetensors", "t5_encoder-00002-of-00003.safetensors",
                      "t5_encoder-00003-of-00003.safetensors", "t5_encoder.safetensors.index.json",
                      "tokenizer.json", "vae.safetensors"});
}

struct VideoTemplate {
    Engine engine;
    Tier tier;
    Variant variant;
    Precision precision;
    std::optional<ZandrelModelManifest::Quantization> quantization;
    ZandrelModelManifest::Defaults defaults;
    std::vector<Capability> supports;
    std::optional<Components> components;
    Upstream upstream;
};

ManagedModelManifestTemplate videoManifest(VideoTemplate row) {
    return {.engine = row.engine,
            .family = ZandrelModelManifest::Family::video,
            .tier = row.tier,
            .variant = row.variant,
            .precision = row.precision,
            .quantization = std::move(row.quantization),
            .defaults = row.defaults,
            .supports = std::move(row.supports),
            .components = std::move(row.components),
            .upstream = std::move(row.upstream)};
}

// What every video row shares; each row then states its own source, wiring and template.
struct VideoRow {
    std::string id;
    Validation validation;
    std::optional<HubFallbackConfig> hub;
    std::string upstreamRepo;
    PinnedCommit upstreamCommit;
    std::optional<ManagedModelUsageRestriction> restriction;
    std::int64_t bytes;
    std::vector<std::string> commands;
    std::vector<std::string> companions;
    std::vector<std::string> fallbacks;
    ManagedModelManifestTemplate manifest;
    ManagedModelCapabilityMetadata capability;
};

ManagedModelSpec::Fields video(VideoRow row) {
    return {.id = std::move(row.id),
            .category = ManagedModelCategory::video,
            .installShape = ManagedModelInstallShape::structuredRoot(),
            .hubFallback = std::move(row.hub),
            .upstreamRepoId = std::move(row.upstreamRepo),
            .upstreamRevision = catalogsource::revision(row.upstreamCommit),
            .usageRestriction = std::move(row.restriction),
            .validationKind = row.validation,
            .resolutionFallbackIDs = std::move(row.fallbacks),
            .estimatedDownloadBytes = row.bytes,
            .defaultCLICommands = std::move(row.commands),
            .companionModelIDs = std::move(row.companions),
            .manifestTemplate = std::move(row.manifest),
            .capability = std::move(row.capability)};
}

const Components& rootParts() {
    static const Components parts = ManagedModelComponentPresets::rootTextTransformerVAE();
    return parts;
}

VideoTemplate ltxTemplate(Variant variant, ZandrelModelManifest::Defaults steps,
                          std::vector<Capability> supports, Upstream upstream) {
    return {Engine::ltxVideo,    Tier::latest, variant,
            Precision::bf16,     std::nullopt, steps,
            std::move(supports), std::nullopt, std::move(upstream)};
}

VideoTemplate h3Template(Variant variant, Precision precision, std::optional<std::int64_t> bits,
                         std::int64_t steps) {
    std::optional<ZandrelModelManifest::Quantization> packed;
    if (bits) {
        packed = quantization(*bits, 64, "mlx-affine");
    }
    return {Engine::miniMaxH3,
            Tier::latest,
            variant,
            precision,
            packed,
            defaults(steps, 1.0, 12.0),
            {Capability::videoGeneration},
            rootParts(),
            Upstream::specPinned()};
}

VideoRow h3Row(std::string id, std::string repository, PinnedCommit commit, std::vector<std::string> files,
               std::int64_t bytes, VideoTemplate manifest, ManagedModelCapabilityMetadata capability) {
    return {std::move(id),
            Validation::miniMaxH3MLX,
            pinnedHub(repository, commit, std::move(files)),
            repository,
            commit,
            miniMaxH3UsageRestriction(),
            bytes,
            {"video generate"},
            {},
            {},
            videoManifest(std::move(manifest)),
            std::move(capability)};
}

std::vector<ManagedModelSpec> buildVideoSpecs() {
    const std::string ltxDistilled = "mlx-community/LTX-2-distilled-bf16";
    const std::string ltx23 = ltx23MLXRepository();
    const std::string ltx25Distilled = "Ostrevan/LTX-2.5-Distilled-BF16-MLX-Q4-Text";
    const std::string ltx25Full = "Ostrevan/LTX-2.5-Full-BF16-MLX";
    const std::string wan22 = wan22MLXRepository();
    const std::string cosmos3Edge = "nvidia/Cosmos3-Edge";
    const std::string gemma3Encoder = "text-encoder-ltx-gemma3-12b-4bit";
    const std::vector<Capability> videoOnly{Capability::videoGeneration};
    const std::vector<Capability> withAudioToVideo{Capability::videoGeneration,
                                                   Capability::audioToVideoGeneration};
    const std::vector<std::string> ltx25Commands{"video generate", "video retake", "video session",
                                                 "video dad-uz"};
    const auto ltx25Files = [](std::vector<std::string> files) {
        return withFiles(
            {"README.md", "LICENSE.md", "LTX-ACCEPTABLE-USE-POLICY.pdf", "GEMMA-4-LICENSE.txt", "NOTICE.md"},
            files);
    };

    return catalogrows::specsFrom({
        video({"video-ltx-av",
               Validation::ltxVideo,
               pinnedHub(ltxDistilled, ltxDistilledCommit,
                         {"LICENSE*", "README.md", "ltx-2-19b-distilled.safetensors",
                          "ltx-2-spatial-upscaler-x2-1.0.safetensors", "text_encoder/*", "tokenizer/*"}),
               ltxDistilled,
               ltxDistilledCommit,
               ltxUsageRestriction(ltxDistilled, ltxDistilledCommit, {}),
               93069609104,
               {"video generate", "video export-latents"},
               {},
               {},
               videoManifest(ltxTemplate(Variant::distilled, defaults(8, 1.0), videoOnly, Upstream::spec())),
               display("Video generation",
                       "Generates short audio-video clips with the LTX unified AV model stack.", 64, 96)}),
        video({"video-ltx23-av-mlx",
               Validation::ltxVideo23MLX,
               pinnedHub(ltx23, ltx23MLXCommit, ltx23DistilledSnapshotPatterns()),
               ltx23,
               ltx23MLXCommit,
               ltxUsageRestriction(ltx23, ltx23MLXCommit, {gemma3TextEncoderTerm()}),
               128849018880,
               {"video generate", "video session"},
               {gemma3Encoder},
               {},
               videoManifest(ltxTemplate(Variant::distilled, defaults(8, 1.0), videoOnly,
                                         Upstream::explicitText(ltx23 + "@main"))),
               display("LTX 2.3 Distilled MLX",
                       "Installs the standalone distilled LTX 2.3 MLX checkpoint for fast draft renders.", 96,
                       128)}),
        video({"video-ltx23-full-mlx",
               Validation::ltxVideo23FullMLX,
               pinnedHub(ltx23, ltx23MLXCommit, ltx23FullMLXSnapshotPatterns()),
               ltx23,
               ltx23MLXCommit,
               ltxUsageRestriction(ltx23, ltx23MLXCommit, {gemma3TextEncoderTerm()}),
               56000000000,
               {"video generate", "video session"},
               {gemma3Encoder},
               {"video-ltx23-a2vid-mlx"},
               videoManifest(
                   ltxTemplate(Variant::base, defaults(30, 3.0), withAudioToVideo, Upstream::specPinned())),
               display(
                   "LTX 2.3 Full MLX",
                   "Installs the final-quality dev transformer, distilled LoRA, and optional generated-audio "
                   "components.",
                   96, 128)}),
        video({"video-ltx23-a2vid-mlx",
               Validation::ltxVideo23A2VMLX,
               pinnedHub(ltx23, ltx23MLXCommit, ltx23A2VSnapshotPatterns()),
               ltx23,
               ltx23MLXCommit,
               ltxUsageRestriction(ltx23, ltx23MLXCommit, {gemma3TextEncoderTerm()}),
               54000000000,
               {"video generate"},
               {gemma3Encoder},
               {"video-ltx23-full-mlx"},
               videoManifest(
                   ltxTemplate(Variant::base, defaults(30, 3.0), withAudioToVideo, Upstream::specPinned())),
               display("LTX 2.3 A2Vid MLX (compatibility)",
                       "Preserves the legacy narrow A2Vid install ID; prefer video-ltx23-full-mlx for new "
                       "installs.",
                       96, 128)}),
        video(
            {"video-ltx25-distilled-bf16",
             Validation::ltxVideo25,
             pinnedHub(
                 ltx25Distilled, ltx25DistilledCommit,
                 ltx25Files({".zandrel/ltx25-native-v1/distilled-transformer-bf16.safetensors",
                             ".zandrel/ltx25-native-v1/connector-bf16.safetensors",
                             "vae/ltx-2.5-video-vae-conv-bf16.safetensors",
                             "vae/ltx-2.5-audio-vae-bf16.safetensors",
                             "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
                             "model_patches/ltx-2.5-duration-head-bf16.safetensors",
                             ".zandrel/ltx25-text-q4-v1/pack.json",
                             ".zandrel/ltx25-text-q4-v1/model.safetensors.index.json",
                             ".zandrel/ltx25-text-q4-v1/*.safetensors"})),
             ltx25Distilled,
             ltx25DistilledCommit,
             ltxUsageRestriction(ltx25Distilled, ltx25DistilledCommit, {gemma4TextEncoderTerm()}),
             53878517792,
             ltx25Commands,
             {},
             {},
             videoManifest(
                 ltxTemplate(Variant::distilled, defaults(8, 3.0), videoOnly, Upstream::specPinned())),
             display("LTX 2.5 Distilled BF16",
                     "Generates synchronized video and audio with the BF16 LTX pipeline and a bundled MLX Q4 "
                     "Gemma 4 text tower.",
                     96, 128)}),
        video(
            {"video-ltx25-full-bf16",
             Validation::ltxVideo25,
             pinnedHub(
                 ltx25Full, ltx25FullCommit,
                 ltx25Files({".zandrel/ltx25-native-v1/dev-transformer-bf16.safetensors",
                             ".zandrel/ltx25-native-v1/distilled-transformer-bf16.safetensors",
                             ".zandrel/ltx25-native-v1/connector-bf16.safetensors",
                             "text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors",
                             "vae/ltx-2.5-video-vae-conv-bf16.safetensors",
                             "vae/ltx-2.5-video-vae-bf16.safetensors",
                             "vae/ltx-2.5-audio-vae-bf16.safetensors",
                             "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
                             "latent_upscale_models/ltx-2.5-latent-temporal-upscaler-x2-bf16-1.0.safetensors",
                             "loras/ltx-2.5-22b-distilled-lora-450-bf16.safetensors",
                             "model_patches/ltx-2.5-duration-head-bf16.safetensors"})),
             ltx25Full,
             ltx25FullCommit,
             ltxUsageRestriction(ltx25Full, ltx25FullCommit, {gemma4TextEncoderTerm()}),
             119718579164,
             ltx25Commands,
             {},
             {},
             videoManifest(
                 ltxTemplate(Variant::base, defaults(30, 3.0), withAudioToVideo, Upstream::specPinned())),
             display("LTX 2.5 Full BF16",
                     "Installs the full LTX 2.5 dev, distilled, LoRA, VAE, upscaler, and duration components "
                     "for every native pipeline.",
                     96, 128)}),
        video({"video-wan22-ti2v-5b-mlx",
               Validation::wan22TI2VMLX,
               pinnedHub(wan22, wan22Commit,
                         {"LICENSE", "README.md", "config.json", "model.safetensors",
                          "t5_encoder.safetensors", "tokenizer.json", "vae.safetensors"}),
               wan22,
               wan22Commit,
               std::nullopt,
               24200000000,
               {"video generate"},
               {},
               {},
               videoManifest({Engine::wanVideo, Tier::base, Variant::base, Precision::bf16, std::nullopt,
                              defaults(40, 5.0, 5.0), videoOnly, rootParts(), Upstream::specPinned()}),
               display("Wan2.2 TI2V 5B MLX",
                       "Generates pixel video from text or an image with the native MLX Wan2.2 runtime.", 64,
                       96)}),
        video(h3Row(
            "video-minimax-h3-fl2va-mlx", "Ostrevan/MiniMax-H3-FL2VA-MLX-4bit", h3FL2VAQ4Commit,
            h3CompactArtifactFiles(), 46250104566, h3Template(Variant::distilled, Precision::int4, 4, 31),
            display("MiniMax-H3 FL2VA MLX (legacy Q4)",
                    "Preserves compatibility with the original compact Q4 package; prefer the BF16 or "
                    "8-bit model for quality.",
                    96, 128))),
        video(h3Row(
            "video-minimax-h3-fl2va-bf16-mlx", "Ostrevan/MiniMax-H3-FL2VA-MLX-BF16", h3FL2VABF16Commit,
            h3CompactBF16AndQ8ArtifactFiles(), 77094088403,
            h3Template(Variant::base, Precision::bf16, std::nullopt, 31),
            display("MiniMax-H3 FL2VA BF16 MLX",
                    "Uses the faithful BF16 H3 transformer for maximum visual quality while reusing the "
                    "native tokenizer, conditioner, and audio/video decoders.",
                    96, 128))),
        video(h3Row("video-minimax-h3-fl2va-8bit-mlx", "Ostrevan/MiniMax-H3-FL2VA-MLX-8bit", h3FL2VAQ8Commit,
                    h3CompactBF16AndQ8ArtifactFiles(), 58308237969,
                    h3Template(Variant::distilled, Precision::int8, 8, 31),
                    display("MiniMax-H3 FL2VA 8-bit MLX",
                            "Uses affine Q8 core linears with the compact exact-cache package as the smaller "
                            "high-quality H3 option.",
                            96, 128))),
        video(
            h3Row("video-minimax-h3-fasth3-vsa-datafree-mlx",
                  "Ostrevan/MiniMax-H3-FastH3-VSA-DataFree-MLX-Q8", h3FastH3Commit, h3FastH3ArtifactFiles(),
                  57559079710, h3Template(Variant::distilled, Precision::int8, 8, 5),
                  display("MiniMax-H3 FastH3 VSA DataFree MLX",
                          "Runs the premerged Q8 FastH3 student and compact VSA-H3 sparse attention with no "
                          "separate model assets.",
                          96, 128))),
        video(h3Row(
            "video-minimax-h3-ref2va-mlx", "Ostrevan/MiniMax-H3-Ref2VA-MLX-8bit", h3Ref2VACommit,
            h3Ref2VAArtifactFiles(), 70941103245, h3Template(Variant::distilled, Precision::int8, 8, 31),
            display("MiniMax-H3 Ref2VA MLX",
                    "Runs the explicit-pull 8-bit Ref2VA package with ordered image, video, and audio "
                    "references and synchronized generated audio.",
                    96, 128))),
        video({"video-cosmos3-edge-mlx",
               Validation::cosmos3EdgeMLX,
               pinnedHub(cosmos3Edge, cosmos3EdgeCommit,
                         {"LICENSE*",
                          "README.md",
                          "config.json",
                          "model_index.json",
                          "modular_model_index.json",
                          "model.safetensors.index.json",
                          "model-*.safetensors",
                          "generation_config.json",
                          "processor_config.json",
                          "preprocessor_config.json",
                          "video_preprocessor_config.json",
                          "chat_template.jinja",
                          "special_tokens_map.json",
                          "tokenizer.json",
                          "tokenizer_config.json",
                          "scheduler/*",
                          "text_tokenizer/*",
                          "transformer/*",
                          "vae/*",
                          "vision_encoder/*"}),
               cosmos3Edge,
               cosmos3EdgeCommit,
               std::nullopt,
               9200000000,
               {"video cosmos3", "video cosmos3 --mode reasoner", "world serve --backend cosmos3"},
               {},
               {},
               videoManifest({Engine::cosmos3Edge,
                              Tier::latest,
                              Variant::base,
                              Precision::bf16,
                              std::nullopt,
                              defaults(35, 6.0, 10.0),
                              {Capability::videoGeneration, Capability::actionGeneration,
                               Capability::worldSimulation, Capability::visionReasoning},
                              Components{.tokenizer = Ref::local("text_tokenizer"),
                                         .textEncoder = Ref::local("."),
                                         .transformer = Ref::local("transformer"),
                                         .vae = Ref::local("vae"),
                                         .scheduler = Ref::local("scheduler")},
                              Upstream::specPinned()}),
               display(
                   "Cosmos3-Edge MLX",
                   "Runs NVIDIA Cosmos3-Edge video, action, navigation, and reasoner modes with native MLX.",
                   32, 64)}),
        video(
            {"video-scail2-14b-mlx",
             Validation::scail2MLX,
             pinnedHub("Ostrevan/SCAIL-2-14B-MLX", scail2MLXCommit, scail2SnapshotPatterns()),
             "zai-org/SCAIL-2",
             scail2UpstreamCommit,
             std::nullopt,
             46648000000,
             {"video animate"},
             {},
             {},
             videoManifest({Engine::wanVideo, Tier::latest, Variant::base, Precision::bf16, std::nullopt,
                            defaults(40, 5.0, 3.0), videoOnly, rootParts(), Upstream::specPinned()}),
             display(
                 "SCAIL-2 14B MLX",
                 "Animates or replaces masked subjects from reference images and driving videos with native "
                 "MLX.",
                 96, 128)}),
        video({"video-dreamx-world-5b-ar-mlx",
               Validation::dreamXCausalMLX,
               std::nullopt,
               "GD-ML/DreamX-World-5B",
               dreamXCommit,
               std::nullopt,
               10566339320,
               {"world serve"},
               {"video-wan22-ti2v-5b-mlx"},
               {},
               videoManifest({Engine::wanVideo, Tier::latest, Variant::base, Precision::bf16, std::nullopt,
                              defaults(4, 1.0, 5.0), videoOnly,
                              Components{.transformer = Ref::local("model.safetensors")},
                              Upstream::specPinned()}),
               display(
                   "DreamX World 5B AR MLX",
                   "Runs persistent camera-conditioned world generation with the native causal MLX runtime.",
                   64, 128)}),
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& videoSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildVideoSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
