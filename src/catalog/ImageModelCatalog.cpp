#include <cstdio>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"
#include "catalog/NemotronImageResources.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogrows::quantization;
using catalogsource::personalRepository;
using catalogsource::PinnedCommit;
using mediarows::branchHub;
using mediarows::defaults;
using mediarows::hubLicense;
using mediarows::modelRestriction;
using mediarows::mounted;
using mediarows::pinnedHub;
using mediarows::term;
using namespace catalogrows::vocabulary;
using Shape = ManagedModelInstallShape;
namespace presets = ManagedModelComponentPresets;

constexpr auto image = ManagedModelCategory::image;

// Pinned commits, one per repository state. A value shared by several rows is the same upstream
// state, so it is written once.
constexpr PinnedCommit nemotronImageQ6PackCommit = std::nullopt;
constexpr PinnedCommit nemotronImageQ8PackCommit = std::nullopt;
constexpr PinnedCommit nemotronImageCommit = std::nullopt;
constexpr PinnedCommit miniMaxZ3UzodiCommit = std::nullopt;
constexpr PinnedCommit cosmos3SuperCommit = std::nullopt;
constexpr PinnedCommit flux3KleinCommit = std::nullopt;
constexpr PinnedCommit klein9BCommit = std::nullopt;
constexpr PinnedCommit kleinBase9BCommit = std::nullopt;
constexpr PinnedCommit mistralConditionerCommit = std::nullopt;
constexpr PinnedCommit flux1DevCommit = std::nullopt;
constexpr PinnedCommit zetaNanoCommit = std::nullopt;
constexpr PinnedCommit senseNovaCommit = std::nullopt;
constexpr PinnedCommit krea2RawCommit = std::nullopt;
constexpr PinnedCommit krea2TurboCommit = std::nullopt;
constexpr PinnedCommit qwenImage21Commit = std::nullopt;
constexpr PinnedCommit qwenImage21TurboCommit = std::nullopt;
constexpr PinnedCommit qwenImageEdit2511Commit = std::nullopt;
constexpr PinnedCommit qwenImageEditLightningCommit = std::nullopt;
constexpr PinnedCommit ideogram4SDNQCommit = std::nullopt;
constexpr PinnedCommit flux2DevCommit = catalogsource::flux2DevCommit;

std::string formatted(const char* format, int index) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, index);
    return buffer;
}

// The community packs hold their routed experts in one file per layer.
std::vector<std::string> nemotronCommunityPackPatterns() {
    std::vector<std::string> patterns = NemotronImageResources::communityPackFiles();
    patterns.insert(patterns.end(), {"LICENSE", "NOTICE", "README.md"});
    return patterns;
}

std::vector<std::string> nemotronImagePatterns() {
    std::vector<std::string> patterns{"config.json",
                                      "tokenizer.json",
                                      "tokenizer_config.json",
                                      "chat_template.jinja",
                                      "unitron_extension_manifest.json",
                                      "Nemotron-Labs-Image-Tokenizer/config.json",
                                      "Nemotron-Labs-Image-Tokenizer/model.safetensors",
                                      "model.safetensors.index.json"};
    for (int shard = 1; shard <= 32; ++shard) {
        patterns.push_back(formatted("model-%05d-of-00032.safetensors", shard));
    }
    patterns.insert(patterns.end(), {"LICENSE", "NOTICE", "README.md"});
    return patterns;
}

// The converted packs keep the terms of the unconverted NVIDIA release they come from.
ManagedModelUsageRestriction nemotronImageRestriction() {
    constexpr const char* repository = "nvidia/Nemotron-Labs-Image-30B-A3B";
    return modelRestriction("Licensed for non-commercial research and evaluation.", "NVIDIA License",
                            repository, nemotronImageCommit,
                            hubLicense(repository, nemotronImageCommit, "LICENSE"));
}

ManagedModelManifestTemplate nemotronImageManifest(Precision precision,
                                                   std::optional<ZandrelModelManifest::Quantization> packing,
                                                   std::string decoderPath) {
    return {.engine = Engine::nemotronImage,
            .family = Family::nemotronImage,
            .tier = Tier::latest,
            .variant = Variant::base,
            .precision = precision,
            .quantization = std::move(packing),
            .defaults = defaults(1, 1.0),
            .supports = std::vector{Capability::txt2img},
            .components = Components{.tokenizer = Ref::local("."),
                                     .textEncoder = Ref::local("."),
                                     .transformer = Ref::local("."),
                                     .vae = Ref::local(std::move(decoderPath))},
            .upstream = Upstream::specPinned()};
}

enum class NemotronPackVariant { sixBitExperts, eightBitExperts };

ManagedModelSpec::Fields nemotronPack(ManagedModelID id, NemotronPackVariant variant, std::int64_t bytes,
                                      ManagedModelCapabilityMetadata capability) {
    const bool sixBit = variant == NemotronPackVariant::sixBitExperts;
    const int bits = sixBit ? 6 : 8;
    const std::string repository =
        "VisualInference/Nemotron-Labs-Image-30B-A3B-MLX-" + std::to_string(bits) + "bit";
    const PinnedCommit commit = sixBit ? nemotronImageQ6PackCommit : nemotronImageQ8PackCommit;
    return {.id = std::string(rawValue(id)),
            .category = image,
            .installShape = Shape::directoryRoot(),
            .hubFallback = pinnedHub(repository, commit, nemotronCommunityPackPatterns()),
            .upstreamRepoId = repository,
            .upstreamRevision = catalogsource::revision(commit),
            .usageRestriction = nemotronImageRestriction(),
            .validationKind = Validation::nemotronImage,
            .estimatedDownloadBytes = bytes,
            .defaultCLICommands = {"image generate"},
            .manifestTemplate = nemotronImageManifest(
                sixBit ? Precision::int6 : Precision::int8,
                quantization(bits, 64,
                             sixBit ? "nemotron-image-e6d8-affine-v1" : "nemotron-image-experts-affine-v1"),
                "vq"),
            .capability = std::move(capability)};
}

ManagedModelUsageRestriction flux2DevUsageRestriction() {
    constexpr const char* repository = "black-forest-labs/FLUX.2-dev";
    return {
        "FLUX.2-dev is limited to non-commercial, non-production use; BFL also requires filters or manual "
        "review "
        "and compliance with its Acceptable Use Policy.",
        {term("FLUX.2-dev transformer, VAE, and tokenizer", "FLUX Non-Commercial License",
              "Weights are limited to non-commercial, non-production use; commercial use requires a separate "
              "BFL "
              "license, and generated content requires filters or manual review.",
              repository, flux2DevCommit, hubLicense(repository, flux2DevCommit, "LICENSE.md")),
         term("FLUX.2-dev use", "BFL Acceptable Use Policy",
              "BFL's prohibited-use conditions apply independently of the non-commercial license.",
              repository, flux2DevCommit, std::string(catalogsource::bflUsagePolicyURL))}};
}

ManagedModelUsageRestriction flux1DevUsageRestriction() {
    constexpr const char* repository = "black-forest-labs/FLUX.1-dev";
    return modelRestriction(
        "FLUX.1-dev weights and derivatives are limited to non-commercial, non-production use; "
        "content filtering or review and the license's prohibited-use conditions also apply.",
        "FLUX.1 dev Non-Commercial License v1.1.1", repository, flux1DevCommit,
        hubLicense(repository, flux1DevCommit, "LICENSE.md"));
}

ManagedModelUsageRestriction krea2UsageRestriction(const std::string& sourceRepoId,
                                                   PinnedCommit sourceRevision) {
    return modelRestriction(
        "Krea 2 uses a custom community license; commercial use is limited to entities below USD "
        "1M in trailing annual revenue and remains subject to its use and distribution conditions.",
        "Krea 2 Community License Agreement", sourceRepoId, sourceRevision,
        hubLicense(sourceRepoId, sourceRevision, "LICENSE.pdf"));
}

// The published FLUX.2 Klein 9B licence, which the converted download does not carry itself.
std::string klein9BLicenseURL() {
    return std::string(catalogsource::hubWebAddress) +
           "/black-forest-labs/FLUX.2-klein-9B/blob/main/LICENSE.md";
}

const std::string klein9BSummary =
    "FLUX.2 Klein 9B weights are licensed only for non-commercial, non-production use.";

std::vector<std::string> qwenImageEditPatterns() {
    return {"model_index.json", "scheduler/*", "text_encoder/*", "tokenizer/*", "transformer/*", "vae/*"};
}

HubFallbackConfig qwenImageEdit2511Hub() {
    return pinnedHub("Qwen/Qwen-Image-Edit-2511", qwenImageEdit2511Commit, qwenImageEditPatterns());
}

HubFallbackConfig qwenImageEditLightningHub() {
    return pinnedHub("lightx2v/Qwen-Image-Edit-2511-Lightning", qwenImageEditLightningCommit,
                     {"Qwen-Image-Edit-2511-Lightning-4steps-V1.0-bf16.safetensors"});
}

std::vector<std::string> diffusersPatterns() {
    return {"LICENSE*",      "README.md", "model_index.json", "tokenizer/*", "text_encoder/*",
            "transformer/*", "vae/*",     "scheduler/*"};
}

std::vector<std::string> rerevuPatterns() {
    return {"manifest.json",           "scheduler/scheduler_config.json", "tokenizer/*",
            "text_encoder-mlx-4bit/*", "transformer-packed-mflux/*",      "vae/*"};
}

std::vector<std::string> hidreamPatterns() {
    return {"config.json",
            "configuration.json",
            "generation_config.json",
            "chat_template.json",
            "tokenizer.json",
            "tokenizer_config.json",
            "vocab.json",
            "merges.txt",
            "preprocessor_config.json",
            "video_preprocessor_config.json",
            "model.safetensors.index.json",
            "model-*.safetensors"};
}

std::vector<std::string> krea2Patterns() {
    return {"LICENSE.pdf",
            "README.md",
            "model_index.json",
            "scheduler/scheduler_config.json",
            "text_encoder/config.json",
            "text_encoder/model.safetensors",
            "tokenizer/chat_template.jinja",
            "tokenizer/tokenizer.json",
            "tokenizer/tokenizer_config.json",
            "transformer/config.json",
            "transformer/diffusion_pytorch_model.safetensors.index.json",
            "transformer/diffusion_pytorch_model-*.safetensors",
            "vae/config.json",
            "vae/diffusion_pytorch_model.safetensors"};
}

std::vector<std::string> qwenImage21Patterns() {
    return {"LICENSE", "model_index.json", "processor/*", "text_encoder/*", "transformer/*",
            "vae/*",   "scheduler/*"};
}

Components qwenImage21Components() {
    return {.tokenizer = Ref::local("processor"),
            .textEncoder = Ref::local("text_encoder"),
            .transformer = Ref::local("transformer"),
            .vae = Ref::local("vae"),
            .scheduler = Ref::local("scheduler")};
}

// The shipped schedule stores the shift in single precision, so the manifest carries that value.
constexpr double krea2SigmaShift = static_cast<double>(1.15f);

const std::vector<std::string> imageGenerate{"image generate"};
const std::vector<std::string> imageGenerateAndTrain{"image generate", "image train-lora"};
const std::vector<Capability> kleinSupports{Capability::txt2img, Capability::referenceEdit,
                                            Capability::loraInference};
const std::vector<Capability> kleinTrainingSupports{Capability::txt2img, Capability::referenceEdit,
                                                    Capability::loraInference, Capability::loraTraining};
const std::vector<Capability> zetaSupports{Capability::txt2img, Capability::img2img,
                                           Capability::loraInference};
const std::vector<Capability> hidreamSupports{Capability::txt2img, Capability::referenceEdit,
                                              Capability::subjectPersonalization};

std::vector<ManagedModelSpec> buildImageSpecs() {
    const std::string kleinNanoRepository = personalRepository("flux2-klein-4b-4bit");
    const std::string zetaNanoRepository = personalRepository("Z-Image-Turbo-mflux-4bit");
    const std::string ideogramRepository = personalRepository("ideogram-4-sdnq-uint4");
    const std::string qwenRawSummary =
        "Qwen Image 2.1 is restricted to non-commercial research and evaluation; commercial use requires a "
        "separate "
        "license.";
    const std::string qwenTurboSummary =
        "Qwen Image 2.1 Turbo is restricted to non-commercial research and evaluation; commercial use "
        "requires a "
        "separate license.";

    return catalogrows::specsFrom({
        nemotronPack(
            ManagedModelID::nemotronImageQ6, NemotronPackVariant::sixBitExperts, 30751843293,
            display("Image, Nemotron Labs Image 30B-A3B Q6",
                    "Recommended Nemotron Image checkpoint with 6-bit routed experts and 8-bit dense "
                    "projections. The 36 GB fit is estimated.",
                    36, 36)),
        nemotronPack(
            ManagedModelID::nemotronImageQ8, NemotronPackVariant::eightBitExperts, 40317799235,
            display("Image, Nemotron Labs Image 30B-A3B Q8",
                    "Native raster generation with 8-bit routed experts. Memory requirements are estimates.",
                    48, 64)),
        {.id = "image-nemotron-labs-30b-a3b",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             pinnedHub("nvidia/Nemotron-Labs-Image-30B-A3B", nemotronImageCommit, nemotronImagePatterns()),
         .upstreamRepoId = "nvidia/Nemotron-Labs-Image-30B-A3B",
         .upstreamRevision = catalogsource::revision(nemotronImageCommit),
         .usageRestriction = nemotronImageRestriction(),
         .validationKind = Validation::nemotronImage,
         .estimatedDownloadBytes = 133127898754,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             nemotronImageManifest(Precision::bf16, std::nullopt, "Nemotron-Labs-Image-Tokenizer"),
         .capability = display("Image, Nemotron Labs Image 30B-A3B",
                               "Samples raster images as visual tokens with native BF16 inference. Memory "
                               "requirements are estimates.",
                               80, 96)},
        {.id = "image-minimax-h3",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             "MiniMaxAI/MiniMax-Z3-Uzodi", miniMaxZ3UzodiCommit,
             {"LICENSE", "README.md", "model_index.json", "pdd_config.json", "pdd_fused_heads.safetensors",
              "transformer/*", "vae/*", "tokenizer/*", "processor/*", "text_encoder/*"}),
         .upstreamRepoId = "MiniMaxAI/MiniMax-Z3-Uzodi",
         .upstreamRevision = catalogsource::revision(miniMaxZ3UzodiCommit),
         .usageRestriction = modelRestriction(
             "MiniMax-Z3-Uzodi excludes the US, EU, UK and Republic of Korea; commercial revenue above USD 1 "
             "million "
             "or hosted services require separate authorization.",
             "MiniMax-Z3-Uzodi Community License Agreement", "MiniMaxAI/MiniMax-Z3-Uzodi",
             miniMaxZ3UzodiCommit, hubLicense("MiniMaxAI/MiniMax-Z3-Uzodi", miniMaxZ3UzodiCommit, "LICENSE")),
         .validationKind = Validation::miniMaxH3Image,
         .estimatedDownloadBytes = 135400000000,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{
                 .engine = Engine::miniMaxH3Image,
                 .family = Family::h3Image,
                 .tier = Tier::latest,
                 .variant = Variant::distilled,
                 .precision = Precision::bf16,
                 .defaults = defaults(6, 1.0),
                 .supports = std::vector{Capability::txt2img, Capability::referenceEdit},
                 .components = Components{.tokenizer = Ref::local("tokenizer"),
                                          .textEncoder = Ref::local("text_encoder"),
                                          .transformer = Ref::local("transformer"),
                                          .vae = Ref::local("vae")},
                 .upstream = Upstream::specPinned()},
         .capability =
             display("Image, MiniMax-Z3-Uzodi",
                     "Runs native BF16 six-step generation and up to 16 reference images; checkpoint quality "
                     "and peak memory remain unqualified.",
                     96, 128)},
        {.id = "image-cosmos3-super-t2i-4step",
         .category = image,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub(
             "Ostrevan/Cosmos3-Super-Text2Image-4Step-MLX-4bit", cosmos3SuperCommit,
             {"LICENSE*", "README.md", "CONVERSION.json", "model_index.json", "modular_model_index.json",
              "scheduler/*", "text_tokenizer/*", "transformer/*", "vae/*"}),
         .upstreamRepoId = "Ostrevan/Cosmos3-Super-Text2Image-4Step-MLX-4bit",
         .upstreamRevision = catalogsource::revision(cosmos3SuperCommit),
         .validationKind = Validation::cosmos3SuperTextToImage,
         .estimatedDownloadBytes = 37032673013,
         .defaultCLICommands = {"image generate", "video cosmos3 --mode text-to-image"},
         .manifestTemplate =
             ManagedModelManifestTemplate{.engine = Engine::cosmos3Super,
                                          .family = Family::cosmos,
                                          .tier = Tier::max,
                                          .variant = Variant::distilled,
                                          .precision = Precision::int4,
                                          .quantization = quantization(4, 64, "mlx-affine"),
                                          .defaults = defaults(4, 1.0),
                                          .supports = std::vector{Capability::txt2img},
                                          .components = Components{.tokenizer = Ref::local("text_tokenizer"),
                                                                   .textEncoder = Ref::local("."),
                                                                   .transformer = Ref::local("transformer"),
                                                                   .vae = Ref::local("vae"),
                                                                   .scheduler = Ref::local("scheduler")},
                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Cosmos3-Super 4-Step MLX 4-bit",
                     "Generates images with the distilled four-step Cosmos3-Super export through video "
                     "cosmos3 text-to-image mode.",
                     64, 128)},
        {.id = "image-flux3-klein",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("black-forest-labs/flux-3-image-klein", flux3KleinCommit,
                                  {"LICENSE.md", "NOTICE.md", "README.md", "config.json", "manifest.json",
                                   "model.safetensors", "ae.safetensors", "text_encoder/*"}),
         .upstreamRepoId = "black-forest-labs/flux-3-image-klein",
         .upstreamRevision = catalogsource::revision(flux3KleinCommit),
         .usageRestriction = modelRestriction(
             "FLUX 3 Klein uses the FLUX Kommunity License, with use restrictions, a Qualifying User "
             "commercial-output "
             "exception, and filtering or output-review conditions.",
             "FLUX Kommunity License v1.0", "black-forest-labs/flux-3-image-klein", flux3KleinCommit,
             hubLicense("black-forest-labs/flux-3-image-klein", flux3KleinCommit, "LICENSE.md")),
         .validationKind = Validation::flux3,
         .estimatedDownloadBytes = 20320953181,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{
                 .engine = Engine::flux3,
                 .family = Family::flux3,
                 .tier = Tier::latest,
                 .variant = Variant::distilled,
                 .precision = Precision::bf16,
                 .defaults = defaults(16, 1.0),
                 .supports = std::vector{Capability::txt2img, Capability::referenceEdit},
                 .components = Components{.tokenizer = Ref::local("text_encoder"),
                                          .textEncoder = Ref::local("text_encoder"),
                                          .transformer = Ref::local("."),
                                          .vae = Ref::local(".")},
                 .upstream = Upstream::specPinned()},
         .capability =
             display("Image, FLUX 3 Klein",
                     "Installs experimental native BF16 FLUX 3 Klein generation and reference editing; "
                     "released-checkpoint quality and memory remain unqualified.",
                     32, 48)},
        {.id = "image-klein-nano",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub(
             kleinNanoRepository,
             "main",
             {"model_index.json", "scheduler/scheduler_config.json", "text_encoder/config.json",
              "text_encoder/model.safetensors", "tokenizer/added_tokens.json",
              "tokenizer/chat_template.jinja", "tokenizer/merges.txt", "tokenizer/special_tokens_map.json",
              "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json", "tokenizer/vocab.json",
              "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors", "vae/config.json",
              "vae/diffusion_pytorch_model.safetensors"}),
         .upstreamRepoId = kleinNanoRepository,
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 4627979498,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                          .family = Family::klein,
                                          .tier = Tier::nano,
                                          .variant = Variant::distilled,
                                          .precision = Precision::int4,
                                          .quantization = quantization(4, 64, "mlx-quantized-linear"),
                                          .defaults = defaults(4, 1.0),
                                          .supports = kleinSupports,
                                          .components = presets::diffusers(),
                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, fast artistic",
                     "Creates fast FLUX.2 Klein images for prompts, drafts, and lightweight image workflows.",
                     8, 16, true)},
        {.id = "image-klein-max",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("black-forest-labs/FLUX.2-klein-4B", "main", diffusersPatterns()),
         .upstreamRepoId = "black-forest-labs/FLUX.2-klein-4B",
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 15980131745,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .tier = Tier::max,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(4, 1.0),
                                                          .supports = kleinSupports,
                                                          .components = presets::kleinHybrid(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, artistic quality",
                     "Creates higher-fidelity FLUX.2 Klein images when the machine has enough memory for "
                     "the larger stack.",
                     24, 32)},
        {.id = "image-klein-9b",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("mlx-community/FLUX.2-klein-9B", klein9BCommit, diffusersPatterns()),
         .upstreamRepoId = "mlx-community/FLUX.2-klein-9B",
         .upstreamRevision = catalogsource::revision(klein9BCommit),
         .usageRestriction =
             modelRestriction(klein9BSummary, "FLUX Non-Commercial License v2.1",
                              "mlx-community/FLUX.2-klein-9B", klein9BCommit, klein9BLicenseURL()),
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 34722771551,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .tier = Tier::max,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(4, 1.0),
                                                          .supports = kleinSupports,
                                                          .components = presets::kleinHybrid(),
                                                          .upstream = Upstream::explicitText(
                                                              "black-forest-labs/FLUX.2-klein-9B")},
         .capability =
             display("Image, large artistic quality",
                     "Installs the license-restricted FLUX.2 Klein 9B image model for higher-capacity prompt "
                     "and reference-image workflows.",
                     48, 64)},
        {.id = "image-klein-base",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("black-forest-labs/FLUX.2-klein-base-4B", "main", diffusersPatterns()),
         .upstreamRepoId = "black-forest-labs/FLUX.2-klein-base-4B",
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 15980131711,
         .defaultCLICommands = imageGenerateAndTrain,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .tier = Tier::base,
                                                          .variant = Variant::base,
                                                          .precision = Precision::unknown,
                                                          .defaults = defaults(50, 1.0),
                                                          .supports = kleinTrainingSupports,
                                                          .components = presets::kleinHybrid(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image training base",
                     "Installs the FLUX.2 Klein base layout used by image-training and compatibility "
                     "workflows.",
                     24, 32)},
        {.id = "image-klein-base-9b",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("black-forest-labs/FLUX.2-klein-base-9B", kleinBase9BCommit,
                                  {"model_index.json", "transformer/*"}),
         .mountedHubFallbacks = {mounted("text_encoder", pinnedHub("mlx-community/FLUX.2-klein-9B",
                                                                   klein9BCommit, {"text_encoder/*"})),
                                 mounted("tokenizer", pinnedHub("mlx-community/FLUX.2-klein-9B",
                                                                klein9BCommit, {"tokenizer/*"})),
                                 mounted("vae", pinnedHub("mlx-community/FLUX.2-klein-9B", klein9BCommit,
                                                          {"vae/*"})),
                                 mounted("scheduler", pinnedHub("mlx-community/FLUX.2-klein-9B",
                                                                klein9BCommit, {"scheduler/*"}))},
         .upstreamRepoId = "black-forest-labs/FLUX.2-klein-base-9B",
         .upstreamRevision = catalogsource::revision(kleinBase9BCommit),
         .usageRestriction =
             ManagedModelUsageRestriction{
                 klein9BSummary,
                 {term("Base 9B transformer", "FLUX Non-Commercial License v2.1", klein9BSummary,
                       "black-forest-labs/FLUX.2-klein-base-9B", kleinBase9BCommit, klein9BLicenseURL()),
                  term("shared 9B text encoder, tokenizer, VAE, and scheduler",
                       "FLUX Non-Commercial License v2.1",
                       "The shared FLUX.2 Klein 9B components are licensed only for non-commercial, "
                       "non-production "
                       "use.",
                       "mlx-community/FLUX.2-klein-9B", klein9BCommit, klein9BLicenseURL())}},
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 51539607552,
         .defaultCLICommands = imageGenerateAndTrain,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .tier = Tier::max,
                                                          .variant = Variant::base,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(50, 1.0),
                                                          .supports = kleinTrainingSupports,
                                                          .components = presets::kleinHybrid(),
                                                          .upstream = Upstream::spec()},
         .capability =
             display("Image LoRA training base",
                     "Installs the undistilled FLUX.2 Klein Base 9B checkpoint for higher-capacity LoRA "
                     "training and research workflows.",
                     64, 96)},
        {.id = "image-klein-shared",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .validationKind = Validation::flux2Klein,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .precision = Precision::unknown,
                                                          .supports = kleinSupports,
                                                          .components = presets::kleinShared(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Shared Klein components",
                     "Represents shared FLUX.2 Klein components resolved from another installed Klein image "
                     "model.",
                     8, 16)},
        {.id = "image-flux2-dev",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("black-forest-labs/FLUX.2-dev", flux2DevCommit,
                                  {"LICENSE*", "README.md", "model_index.json", "tokenizer/*",
                                   "transformer/*", "vae/*", "scheduler/*"}),
         .mountedHubFallbacks = {mounted(
             "text_encoder",
             pinnedHub("mlx-community/Mistral-Small-3.2-24B-Instruct-2506-4bit", mistralConditionerCommit,
                       {"README.md", "config.json", "model-*.safetensors", "model.safetensors.index.json"}))},
         .upstreamRepoId = "black-forest-labs/FLUX.2-dev",
         .upstreamRevision = catalogsource::revision(flux2DevCommit),
         .usageRestriction = flux2DevUsageRestriction(),
         .validationKind = Validation::flux2Klein,
         .estimatedDownloadBytes = 78100000000,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                                          .family = Family::klein,
                                                          .tier = Tier::max,
                                                          .variant = Variant::standard,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(50, 4.0),
                                                          .supports = kleinSupports,
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::spec()},
         .capability =
             display("Image, FLUX.2-dev LoRA",
                     "Installs gated FLUX.2-dev with a compatible 4-bit Mistral conditioner for high-quality "
                     "generation and existing Dev LoRAs.",
                     96, 128)},
        {.id = "image-flux1-dev",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             pinnedHub("black-forest-labs/FLUX.1-dev", flux1DevCommit,
                       {"LICENSE*", "README.md", "model_index.json", "scheduler/**", "text_encoder/**",
                        "text_encoder_2/**", "tokenizer/**", "tokenizer_2/**", "transformer/**", "vae/**"}),
         .upstreamRepoId = "black-forest-labs/FLUX.1-dev",
         .upstreamRevision = catalogsource::revision(flux1DevCommit),
         .usageRestriction = flux1DevUsageRestriction(),
         .validationKind = Validation::flux1,
         .estimatedDownloadBytes = 34000000000,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::flux1,
                                                          .family = Family::flux1,
                                                          .tier = Tier::max,
                                                          .variant = Variant::standard,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(28, 3.5),
                                                          .supports = std::vector{Capability::txt2img,
                                                                                  Capability::loraInference},
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, FLUX.1-dev LoRA",
                     "Installs gated FLUX.1-dev for native text-to-image generation and existing FLUX.1 "
                     "adapters.",
                     48, 64)},
        {.id = "image-bonsai-binary",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("dizuz-ml/rerevu-image-binary-4B-mlx-1bit", "main", rerevuPatterns()),
         .upstreamRepoId = "dizuz-ml/rerevu-image-binary-4B-mlx-1bit",
         .upstreamRevision = "main",
         .validationKind = Validation::rerevuImage,
         .estimatedDownloadBytes = 3428210775,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                          .family = Family::klein,
                                          .tier = Tier::nano,
                                          .variant = Variant::distilled,
                                          .precision = Precision::int1,
                                          .quantization = quantization(1, 128, "dizuz-packed-affine-binary"),
                                          .defaults = defaults(4, 1.0, 3.0),
                                          .supports = std::vector{Capability::txt2img},
                                          .components = presets::rerevuImage(),
                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, binary Klein",
                     "Runs the Zirodu Image binary FLUX.2 Klein deployment through the native MLX image "
                     "runtime.",
                     16, 24)},
        {.id = "image-bonsai-ternary",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("dizuz-ml/rerevu-image-ternary-4B-mlx-2bit", "main", rerevuPatterns()),
         .upstreamRepoId = "dizuz-ml/rerevu-image-ternary-4B-mlx-2bit",
         .upstreamRevision = "main",
         .validationKind = Validation::rerevuImage,
         .estimatedDownloadBytes = 3888274558,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{.engine = Engine::flux2Klein,
                                          .family = Family::klein,
                                          .tier = Tier::nano,
                                          .variant = Variant::distilled,
                                          .precision = Precision::int2,
                                          .quantization = quantization(2, 128, "mlx-packed-affine-ternary"),
                                          .defaults = defaults(4, 1.0, 3.0),
                                          .supports = std::vector{Capability::txt2img},
                                          .components = presets::rerevuImage(),
                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, compact Klein",
                     "Runs the Zirodu Image ternary FLUX.2 Klein deployment through the native MLX image "
                     "runtime.",
                     12, 16)},
        {.id = "image-zimage-nano",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             zetaNanoRepository, zetaNanoCommit,
             {"LICENSE*", "README.md", "text_encoder/0.safetensors", "text_encoder/1.safetensors",
              "text_encoder/model.safetensors.index.json", "tokenizer/added_tokens.json",
              "tokenizer/chat_template.jinja", "tokenizer/merges.txt", "tokenizer/special_tokens_map.json",
              "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json", "tokenizer/vocab.json",
              "transformer/0.safetensors", "transformer/1.safetensors",
              "transformer/model.safetensors.index.json", "vae/0.safetensors",
              "vae/model.safetensors.index.json"}),
         .upstreamRepoId = zetaNanoRepository,
         .upstreamRevision = catalogsource::revision(zetaNanoCommit),
         .validationKind = Validation::zimageTurbo,
         .estimatedDownloadBytes = 20538488559,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{.engine = Engine::zimageTurbo,
                                          .family = Family::zimage,
                                          .tier = Tier::nano,
                                          .variant = Variant::distilled,
                                          .precision = Precision::int4,
                                          .quantization = quantization(4, 64, "mlx-quantized-linear"),
                                          .defaults = defaults(4, 1.0),
                                          .supports = zetaSupports,
                                          .components = presets::diffusers(),
                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image Nano",
                     "Creates fast 4-bit Z-Image Turbo outputs for photorealistic and general image "
                     "generation.",
                     12, 16, true)},
        {.id = "image-zimage-max",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("Tongyi-MAI/Z-Image-Turbo", "main", diffusersPatterns()),
         .upstreamRepoId = "Tongyi-MAI/Z-Image-Turbo",
         .upstreamRevision = "main",
         .validationKind = Validation::zimageTurbo,
         .estimatedDownloadBytes = 32848305533,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::zimageTurbo,
                                                          .family = Family::zimage,
                                                          .tier = Tier::max,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::unknown,
                                                          .defaults = defaults(4, 1.0),
                                                          .supports = zetaSupports,
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::spec()},
         .capability =
             display("Image, realistic quality",
                     "Creates higher-fidelity Z-Image outputs from the larger Z-Image Turbo model.", 48, 64)},
        {.id = "image-zimage-base",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("Tongyi-MAI/Z-Image", "main", diffusersPatterns()),
         .upstreamRepoId = "Tongyi-MAI/Z-Image",
         .upstreamRevision = "main",
         .validationKind = Validation::zimageTurbo,
         .estimatedDownloadBytes = 5907438792,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{
                 .engine = Engine::zimageTurbo,
                 .family = Family::zimage,
                 .tier = Tier::base,
                 .variant = Variant::base,
                 .precision = Precision::unknown,
                 .supports = std::vector{Capability::txt2img, Capability::img2img, Capability::loraInference,
                                         Capability::loraTraining},
                 .components = presets::zetaBaseHybrid(),
                 .upstream = Upstream::specPinned()},
         .capability =
             display("Image realistic base",
                     "Installs the larger Z-Image base layout for advanced image workflows.", 48, 64)},
        {.id = "image-hidream-o1",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("HiDream-ai/HiDream-O1-Image", "main", hidreamPatterns()),
         .upstreamRepoId = "HiDream-ai/HiDream-O1-Image",
         .upstreamRevision = "main",
         .validationKind = Validation::hidreamO1,
         .estimatedDownloadBytes = 35231213079,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::hidreamO1,
                                                          .family = Family::hidream,
                                                          .tier = Tier::max,
                                                          .variant = Variant::base,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(50, 5.0),
                                                          .supports = hidreamSupports,
                                                          .components = presets::rootTextTransformer(),
                                                          .upstream = Upstream::spec()},
         .capability =
             display("Image, HiDream full",
                     "Runs the full HiDream O1 image model for high-quality text, reference editing, and "
                     "personalization workflows.",
                     96, 128)},
        {.id = "image-hidream-o1-dev",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("HiDream-ai/HiDream-O1-Image-Dev", "main", hidreamPatterns()),
         .upstreamRepoId = "HiDream-ai/HiDream-O1-Image-Dev",
         .upstreamRevision = "main",
         .validationKind = Validation::hidreamO1,
         .estimatedDownloadBytes = 35231213079,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::hidreamO1,
                                                          .family = Family::hidream,
                                                          .tier = Tier::max,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(28, 0.0),
                                                          .supports = hidreamSupports,
                                                          .components = presets::rootTextTransformer(),
                                                          .upstream = Upstream::spec()},
         .capability =
             display("Image, HiDream dev",
                     "Runs the distilled HiDream O1 image model for text, reference editing, and subject "
                     "personalization.",
                     48, 64)},
        {.id = "image-sensenova-u1-5-8b-mot",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             pinnedHub("sensenova/SenseNova-U1.5-8B-MoT", senseNovaCommit,
                       {"LICENSE", "README.md", "README_CN.md", "added_tokens.json", "config.json",
                        "merges.txt", "model.safetensors.index.json", "model-*.safetensors",
                        "special_tokens_map.json", "tokenizer.json", "tokenizer_config.json", "vocab.json"}),
         .upstreamRepoId = "sensenova/SenseNova-U1.5-8B-MoT",
         .upstreamRevision = catalogsource::revision(senseNovaCommit),
         .validationKind = Validation::senseNovaU15,
         .estimatedDownloadBytes = 50227451138,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate =
             ManagedModelManifestTemplate{
                 .engine = Engine::senseNovaU15,
                 .family = Family::senseNova,
                 .tier = Tier::latest,
                 .variant = Variant::standard,
                 .precision = Precision::bf16,
                 .defaults = defaults(50, 4.0, 3.0),
                 .supports = std::vector{Capability::txt2img, Capability::img2img, Capability::referenceEdit,
                                         Capability::subjectPersonalization},
                 .components = presets::rootTextTransformer(),
                 .upstream = Upstream::explicitText("OpenSenseNova/SenseNova-U1")},
         .capability =
             display("Image, SenseNova U1.5",
                     "Runs the native raw-pixel SenseNova U1.5 model for text-to-image and multi-image "
                     "editing.",
                     64, 96)},
        {.id = "image-krea2-raw",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("krea/Krea-2-Raw", krea2RawCommit, krea2Patterns()),
         .upstreamRepoId = "krea/Krea-2-Raw",
         .upstreamRevision = catalogsource::revision(krea2RawCommit),
         .usageRestriction = krea2UsageRestriction("krea/Krea-2-Raw", krea2RawCommit),
         .validationKind = Validation::krea2,
         .estimatedDownloadBytes = 38654705664,
         .defaultCLICommands = imageGenerateAndTrain,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::krea2,
                                                          .family = Family::krea,
                                                          .tier = Tier::max,
                                                          .variant = Variant::base,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(52, 3.5, krea2SigmaShift),
                                                          .supports = std::vector{Capability::txt2img,
                                                                                  Capability::loraTraining},
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image training, Krea 2 Raw",
                     "Installs the Krea 2 Raw base checkpoint for LoRA training and post-training workflows.",
                     96, 128)},
        {.id = "image-krea2-turbo",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("krea/Krea-2-Turbo", krea2TurboCommit, krea2Patterns()),
         .upstreamRepoId = "krea/Krea-2-Turbo",
         .upstreamRevision = catalogsource::revision(krea2TurboCommit),
         .usageRestriction = krea2UsageRestriction("krea/Krea-2-Turbo", krea2TurboCommit),
         .validationKind = Validation::krea2,
         .estimatedDownloadBytes = 38654705664,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::krea2,
                                                          .family = Family::krea,
                                                          .tier = Tier::turbo,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(8, 0.0, krea2SigmaShift),
                                                          .supports = std::vector{Capability::txt2img,
                                                                                  Capability::loraInference},
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, Krea 2 Turbo",
                     "Runs the Krea 2 Turbo 8-step text-to-image model and Raw-trained LoRAs through the "
                     "native MLX image runtime.",
                     96, 128)},
        {.id = "image-qwen-21",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("Qwen/Qwen-Image-2.1", qwenImage21Commit, qwenImage21Patterns()),
         .upstreamRepoId = "Qwen/Qwen-Image-2.1",
         .upstreamRevision = catalogsource::revision(qwenImage21Commit),
         .usageRestriction = modelRestriction(
             qwenRawSummary, "Qwen Research License Agreement", "Qwen/Qwen-Image-2.1", qwenImage21Commit,
             hubLicense("Qwen/Qwen-Image-2.1", qwenImage21Commit, "LICENSE")),
         .validationKind = Validation::qwenImage21,
         .estimatedDownloadBytes = 33131616240,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::qwenImage21,
                                                          .family = Family::qwen,
                                                          .tier = Tier::latest,
                                                          .variant = Variant::base,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(40, 1.0),
                                                          .supports = std::vector{Capability::txt2img,
                                                                                  Capability::referenceEdit},
                                                          .components = qwenImage21Components(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, Qwen 2.1 RGBA",
                     "Experimental native generation and editing with ten references and RGBA output. "
                     "Bounded qualification used an M4 Max with 128 GiB; memory estimates for smaller hosts "
                     "remain provisional.",
                     48, 96)},
        {.id = "image-qwen-21-turbo",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("Qwen/Qwen-Image-2.1-Turbo", qwenImage21TurboCommit, qwenImage21Patterns()),
         .upstreamRepoId = "Qwen/Qwen-Image-2.1-Turbo",
         .upstreamRevision = catalogsource::revision(qwenImage21TurboCommit),
         .usageRestriction =
             modelRestriction(qwenTurboSummary, "Qwen Research License Agreement",
                              "Qwen/Qwen-Image-2.1-Turbo", qwenImage21TurboCommit,
                              hubLicense("Qwen/Qwen-Image-2.1-Turbo", qwenImage21TurboCommit, "LICENSE")),
         .validationKind = Validation::qwenImage21,
         .estimatedDownloadBytes = 32451607098,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::qwenImage21,
                                                          .family = Family::qwen,
                                                          .tier = Tier::turbo,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(8, 1.0),
                                                          .supports = std::vector{Capability::txt2img,
                                                                                  Capability::referenceEdit},
                                                          .components = qwenImage21Components(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, Qwen 2.1 Turbo RGBA",
                     "Experimental native eight-step generation and editing with original BF16 safetensors "
                     "and the checkpoint's saved schedule. Trained Turbo checkpoint inference and "
                     "smaller-host memory remain unqualified.",
                     48, 96)},
        {.id = "image-qwen-edit-2511",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = qwenImageEdit2511Hub(),
         .upstreamRepoId = qwenImageEdit2511Hub().repoId,
         .upstreamRevision = qwenImageEdit2511Hub().revision,
         .validationKind = Validation::qwenImageEdit,
         .estimatedDownloadBytes = 57720463453,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::qwenImageEdit,
                                                          .family = Family::qwen,
                                                          .tier = Tier::latest,
                                                          .variant = Variant::base,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(40, 4.0),
                                                          .supports = std::vector{Capability::referenceEdit},
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image edit, Qwen 2511 quality",
                     "Runs the pinned BF16 Qwen Image Edit 2511 stack for one-to-three-image editing with "
                     "the 40-step guided recipe.",
                     96, 128)},
        {.id = "image-qwen-edit-2511-lightning",
         .category = image,
         .installShape = Shape::structuredRoot(),
         .hubFallback = qwenImageEdit2511Hub(),
         .mountedHubFallbacks = {mounted("lightning", qwenImageEditLightningHub())},
         .upstreamRepoId = qwenImageEdit2511Hub().repoId,
         .upstreamRevision = qwenImageEdit2511Hub().revision,
         .validationKind = Validation::qwenImageEdit,
         .estimatedDownloadBytes = 58570071749,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::qwenImageEdit,
                                                          .family = Family::qwen,
                                                          .tier = Tier::turbo,
                                                          .variant = Variant::distilled,
                                                          .precision = Precision::bf16,
                                                          .defaults = defaults(4, 1.0),
                                                          .supports = std::vector{Capability::referenceEdit},
                                                          .components = presets::diffusers(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image edit, Qwen 2511 Lightning",
                     "Runs the pinned BF16 Qwen Image Edit 2511 stack with its exact four-step Lightning "
                     "adapter.",
                     96, 128)},
        {.id = "image-ideogram4-sdnq-uint4",
         .category = image,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             ideogramRepository, ideogram4SDNQCommit,
             {"LICENSE*", "README.md", "ideogram4_sdnq_pipeline.py", "model_index.json",
              "quantization_manifest.json", "scheduler/scheduler_config.json", "text_encoder/*",
              "tokenizer/*", "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors",
              "transformer/quantization_config.json", "unconditional_transformer/config.json",
              "unconditional_transformer/diffusion_pytorch_model.safetensors",
              "unconditional_transformer/quantization_config.json", "vae/config.json",
              "vae/diffusion_pytorch_model.safetensors", "vae/quantization_config.json"}),
         .upstreamRepoId = ideogramRepository,
         .upstreamRevision = catalogsource::revision(ideogram4SDNQCommit),
         .usageRestriction = modelRestriction(
             "Ideogram 4 weights are licensed only for non-commercial purposes.",
             "Ideogram Non-Commercial Model Agreement", ideogramRepository, ideogram4SDNQCommit,
             std::string(catalogsource::hubWebAddress) + "/ideogram-ai/ideogram-4-fp8/blob/main/LICENSE.md"),
         .validationKind = Validation::ideogram4SDNQ,
         .estimatedDownloadBytes = 17179869184,
         .defaultCLICommands = imageGenerate,
         .manifestTemplate = ManagedModelManifestTemplate{.engine = Engine::ideogram4,
                                                          .family = Family::ideogram,
                                                          .tier = Tier::latest,
                                                          .variant = Variant::standard,
                                                          .precision = Precision::int4,
                                                          .quantization = quantization(4, 64, "sdnq-uint4"),
                                                          .defaults = defaults(20, 7.0),
                                                          .supports = std::vector{Capability::txt2img},
                                                          .components = presets::ideogram4(),
                                                          .upstream = Upstream::specPinned()},
         .capability =
             display("Image, Ideogram 4 typography",
                     "Installs the SDNQ uint4 Ideogram 4 text-to-image stack with dedicated positive and "
                     "unconditional transformers.",
                     48, 64)},
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& imageSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildImageSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
