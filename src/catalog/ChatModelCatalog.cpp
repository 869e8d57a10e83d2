#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ChatModelUsageRestrictions.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"

// The chat area: language, vision-language, omni, code and agent models.
namespace zandrel::ManagedModelCatalog {

namespace {

using namespace catalogrows;
using Category = ManagedModelCategory;
using Kind = ManagedModelValidationKind;
using Profile = ManagedModelAPIProfile;
using Modality = ManagedModelAPIModality;
using Level = ManagedModelThinkingLevel;
using namespace catalogrows::vocabulary;
using Strings = std::vector<std::string>;
namespace Presets = ManagedModelComponentPresets;

constexpr auto chat = Capability::chat;
constexpr auto code = Capability::codeGeneration;
constexpr auto vision = Capability::visionChat;
constexpr auto ocr = Capability::visionOCR;
constexpr auto audio = Capability::audioUnderstanding;
constexpr auto video = Capability::videoUnderstanding;
constexpr auto document = Capability::documentUnderstanding;
constexpr auto lora = Capability::loraInference;

// The vendor's web host of the Nemotron Omni licence agreement.
constexpr std::string_view nvidiaWebHost = "https://www.nvidia.com";

// The template columns in table order; chat templates have no generation defaults.
ManagedModelManifestTemplate manifest(Engine engine, Family family, Tier tier, Variant variant,
                                      Precision precision,
                                      std::optional<ZandrelModelManifest::Quantization> quantized,
                                      std::vector<Capability> supports, std::optional<Components> components,
                                      Upstream upstream) {
    return {engine,
            family,
            tier,
            variant,
            precision,
            std::move(quantized),
            std::nullopt,
            std::move(supports),
            std::move(components),
            std::move(upstream)};
}

Strings joined(Strings first, const Strings& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

ManagedModelUsageRestriction nemotronOpenModelAgreement(std::string_view repository,
                                                        std::string_view revision) {
    return {
        "Use is governed by the NVIDIA Open Model Agreement; review and acknowledge the governing terms "
        "before "
        "download.",
        {{"Nemotron 3 Nano Omni 30B-A3B Reasoning BF16", "NVIDIA Open Model Agreement",
          "Review the NVIDIA Open Model Agreement before installing or deploying.", std::string(repository),
          std::string(revision),
          std::string(nvidiaWebHost) +
              "/en-us/agreements/enterprise-software/nvidia-open-model-agreement/"}}};
}

// The four Flash Next rows share the terms of the original Qwen release, not of their own
// repositories.
ManagedModelUsageRestriction qwenCommunityLicense(std::string component) {
    constexpr std::string_view repository = "Qwen/Qwen3.8-Flash-Next";
    constexpr std::string_view revision = catalogsource::unpinned;
    return {
        "Use is governed by the Qwen Community License 1.0; review and acknowledge the terms before "
        "download.",
        {{std::move(component), "Qwen Community License 1.0",
          "Review the upstream redistribution, attribution, and restricted-use terms before installing or "
          "deploying.",
          std::string(repository), std::string(revision),
          catalogsource::hubBlobURL(repository, revision, "LICENSE")}}};
}

ManagedModelUsageRestriction lfm(std::string_view repository) {
    return ChatModelUsageRestrictions::lfmOpenLicense(repository, catalogsource::unpinned);
}

std::vector<ManagedModelSpec> buildChatSpecs() {
    // The shared sets live with the table rather than at namespace scope, so that a catalog read
    // during another file's static initialisation never meets them unbuilt.
    // Command sets.
    const Strings C1{"text chat", "api serve"};
    const Strings C2{"text chat", "text train-lora", "api serve"};
    const Strings C3{"api serve"};
    const Strings C4{"text chat"};
    const Strings C5{"text chat", "api serve", "model benchmark chat"};
    const Strings C6{"text chat", "text train-lora", "api serve", "model benchmark chat"};
    const Strings C7{"text chat", "text train-lora"};
    const Strings C8{"text chat", "api serve", "model benchmark chat", "model benchmark code",
                     "model benchmark vlm"};
    const Strings C9{"text chat", "api serve", "model benchmark chat", "model benchmark code"};
    const Strings C10{"text chat", "api serve", "agent start"};
    const Strings C11{
        "text chat",          "api serve", "agent start", "model benchmark chat", "model benchmark code",
        "model benchmark vlm"};
    const Strings C12{"text chat", "api serve", "agent start", "model benchmark code"};
    const Strings C13{"api serve", "text code"};
    const Strings C14{"text code", "api serve", "agent start"};
    const Strings C15{"api serve", "agent start"};

    // File patterns of the hub sources.
    const Strings A{"config.json",
                    "hf_quant_config.json",
                    "processor_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "special_tokens_map.json",
                    "chat_template.jinja",
                    "model.safetensors.index.json",
                    "model-*.safetensors",
                    "README.md",
                    "LICENSE*"};
    const Strings B = joined(A, {"mtp.safetensors"});
    const Strings C = joined(B, {"generation_config.json", "tiktoken/tokenizer.model", "UPSTREAM_README.md"});
    const Strings D =
        joined(C, {"draft-head/config.json", "draft-head/head.safetensors",
                   "draft-head/model.safetensors.index.json", "draft-fold/config.json",
                   "draft-fold/head.safetensors", "draft-fold/model.safetensors.index.json", "SHA256SUMS",
                   "DRAFT_SHA256SUMS", "UPSTREAM_ZOZAZ_SPEED.md", "UPSTREAM_ZOZAZ_BARE.md"});
    const Strings E{"config.json",
                    "generation_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "special_tokens_map.json",
                    "chat_template.jinja",
                    "LICENSE",
                    "README.md",
                    "*.safetensors",
                    "model.safetensors.index.json",
                    "vozed-int4.json"};
    const Strings F{"config.json",
                    "generation_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "processor_config.json",
                    "preprocessor_config.json",
                    "video_preprocessor_config.json",
                    "chat_template.jinja",
                    "chat_template.json",
                    "ZANDREL_CONVERSION.json",
                    "model.safetensors",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings G{".gitattributes",         "README.md",
                    "chat_template.jinja",    "config.json",
                    "generation_config.json", "model.safetensors.index.json",
                    "*.safetensors",          "optiq/optiq_vision.safetensors",
                    "optiq_metadata.json",    "processor_config.json",
                    "tokenizer.json",         "tokenizer_config.json"};
    const Strings H{"LICENSE*",
                    "README.md",
                    "chat_template.jinja",
                    "config.json",
                    "generation_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings I{"LICENSE*",
                    "README.md",
                    "chat_template.jinja",
                    "config.json",
                    "conversion.json",
                    "generation_config.json",
                    "special_tokens_map.json",
                    "tiktoken/*",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings J{"LICENSE",
                    "README.md",
                    "USAGE_POLICY.md",
                    "config.json",
                    "generation_config.json",
                    "processor_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "chat_template.jinja",
                    "ZANDREL_CONVERSION.json",
                    "model.safetensors",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings K{"LICENSE",
                    "README.md",
                    "chat_template.jinja",
                    "config.json",
                    "generation_config.json",
                    "preprocessor_config.json",
                    "hf_quant_config.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "special_tokens_map.json",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings L{"LICENSE",
                    "README.md",
                    "chat_template.jinja",
                    "config.json",
                    "generation_config.json",
                    "zandrel_model.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "special_tokens_map.json",
                    "model.safetensors.index.json",
                    "*.safetensors"};
    const Strings M{"README.md",
                    "LICENSE.pdf",
                    "NOTICE",
                    "NEMOTRON_OMNI_NATIVE_VALIDATION.json",
                    "SHA256SUMS",
                    "bias.md",
                    "explainability.md",
                    "privacy.md",
                    "safety.md",
                    "chat_template.jinja",
                    "config.json",
                    "generation_config.json",
                    "preprocessor_config.json",
                    "special_tokens_map.json",
                    "tokenizer.json",
                    "tokenizer_config.json",
                    "zandrel-native-checkpoint.json",
                    "experts-bf16.safetensors",
                    "model.safetensors.index.json",
                    "model-*.safetensors"};
    const Strings Q1{"LICENSE*",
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
    const Strings Q2 = joined(Q1, {"generation_config.json", "preprocessor_config.json",
                                   "video_preprocessor_config.json", "merges.txt", "vocab.json"});
    const Strings Q3 = joined(Q1, {"generation_config.json", "preprocessor_config.json",
                                   "video_preprocessor_config.json", "vocab.json"});
    const Strings Q4 = joined(Q1, {"generation_config.json", "preprocessor_config.json",
                                   "video_preprocessor_config.json", "README.md", "ZANDREL_CONVERSION.json"});
    const Strings Q5 = joined(Q4, {"ZANDREL_QUALIFICATION.json"});
    const Strings Q6 = joined(Q5, {"ZANDREL_PLE_STORE.json", "ZANDREL_PLE_PACK.json"});
    const Strings Q7 = joined(Q1, {"hadamard.json", "generation_config.json", "preprocessor_config.json",
                                   "README.md", "LICENSE", "NOTICE.txt", "PACK-RUNTIME.md"});
    const Strings Q8 =
        joined(Q1, {"hadamard.json", "generation_config.json", "preprocessor_config.json",
                    "mtp/mtp-v2-head.safetensors", "mtp/head-manifest.json", "README.md", "files.json"});
    const Strings Q9 =
        joined(Q1, {"generation_config.json", "README.md", "zandrel_model.json", "SHA256SUMS",
                    "vision/config.json", "vision/model.safetensors.index.json",
                    "vision/model-00001-of-00016.safetensors", "vision/preprocessor_config.json",
                    "vision/video_preprocessor_config.json", "mtp/README.md", "mtp/LICENSE", "mtp/NOTICE",
                    "mtp/PROVENANCE.json", "mtp/model.safetensors.index.json", "mtp/model-mtp.safetensors"});
    const Strings Q10 = joined(Q1, {"generation_config.json", "README.md"});
    const Strings Q11 =
        joined(Q1, {"generation_config.json", "preprocessor_config.json", "video_preprocessor_config.json",
                    "merges.txt", "vocab.json", "README.md"});
    const Strings L1{"LICENSE*",
                     "README.md",
                     "config.json",
                     "generation_config.json",
                     "tokenizer.json",
                     "tokenizer_config.json",
                     "chat_template.jinja",
                     "model.safetensors",
                     "model.safetensors.index.json",
                     "*.safetensors"};
    const Strings L2 = joined(L1, {"ZANDREL_CONVERSION.json"});
    const Strings L3{"LICENSE*",
                     "README.md",
                     "4bit/chat_template.jinja",
                     "4bit/config.json",
                     "4bit/generation_config.json",
                     "4bit/tokenizer.json",
                     "4bit/tokenizer_config.json",
                     "4bit/model.safetensors",
                     "4bit/model.safetensors.index.json"};
    const Strings L4{"LICENSE*",
                     "README.md",
                     "config.json",
                     "generation_config.json",
                     "processor_config.json",
                     "tokenizer.json",
                     "tokenizer_config.json",
                     "chat_template.jinja",
                     "model.safetensors",
                     "model.safetensors.index.json",
                     "*.safetensors"};

    return specsFrom({
        // Rereded 2
        {
            .id = "vision-chat-rereded-2-small",
            .category = Category::visionChat,
            .hubFallback = hub("thinkingmachines/Rereded-2-Small", unpinnedCommit, A),
            .upstreamRepoId = "thinkingmachines/Rereded-2-Small",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::rereded2,
            .estimatedDownloadBytes = 393500000000,
            .defaultCLICommands = C1,
            .apiProfile = Profile::rereded2(),
            .manifestTemplate = manifest(Engine::rereded2, Family::rereded, Tier::small, Variant::standard,
                                         Precision::int4, quantization(4, 16, "mixed-nvfp4-mxfp8"),
                                         {chat, code, vision}, std::nullopt, Upstream::specPinned()),
            .capability = display("Rereded 2 Small 594B-A17B",
                                  "Runs native reference inference with selected experts streamed from the "
                                  "unconverted upstream checkpoint and needs about 394 GB of disk space.",
                                  32, 64),
        },
        {
            .id = "vision-chat-rereded-2-mini",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Rereded-2-Mini-Speed", unpinnedCommit, D),
            .upstreamRepoId = "Ostrevan/Rereded-2-Mini-Speed",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::rereded2,
            .estimatedDownloadBytes = 18430000000,
            .defaultCLICommands = C2,
            .apiProfile = Profile::rereded2(),
            .manifestTemplate =
                manifest(Engine::rereded2, Family::rereded, Tier::tiny, Variant::standard, Precision::int4,
                         quantization(4, 16, "mixed-nvfp4-mxfp8-with-affine-q8-attention-and-head"),
                         {chat, code, vision}, std::nullopt, Upstream::specPinned()),
            .capability = display("Rereded 2 Mini 26.4B Speed",
                                  "Runs the speed-tuned Rereded 2 Mini checkpoint with its draft heads for "
                                  "speculative decoding through the native Rereded 2 runtime.",
                                  32, 32),
        },
        {
            .id = "vision-chat-rereded-2-mini-official",
            .category = Category::visionChat,
            .hubFallback = hub("thinkingmachines/Rereded-2-Mini", unpinnedCommit, B),
            .upstreamRepoId = "thinkingmachines/Rereded-2-Mini",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::rereded2,
            .estimatedDownloadBytes = 20200000000,
            .defaultCLICommands = C2,
            .apiProfile = Profile::rereded2(),
            .manifestTemplate = manifest(Engine::rereded2, Family::rereded, Tier::tiny, Variant::standard,
                                         Precision::int4, quantization(4, 16, "mixed-nvfp4-mxfp8"),
                                         {chat, code, vision}, std::nullopt, Upstream::specPinned()),
            .capability = display(
                "Rereded 2 Mini 26.4B Official",
                "Uses the original Thinking Machines Lab checkpoint with a BF16 output head.", 32, 32),
        },
        {
            .id = "vision-chat-rereded-2-mini-q8-head",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Rereded-2-Mini-Q8-Head", unpinnedCommit, C),
            .upstreamRepoId = "Ostrevan/Rereded-2-Mini-Q8-Head",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::rereded2,
            .estimatedDownloadBytes = 19809895923,
            .defaultCLICommands = C2,
            .apiProfile = Profile::rereded2(),
            .manifestTemplate =
                manifest(Engine::rereded2, Family::rereded, Tier::tiny, Variant::standard, Precision::int4,
                         quantization(4, 16, "mixed-nvfp4-mxfp8-with-affine-q8-head"), {chat, code, vision},
                         std::nullopt, Upstream::specPinned()),
            .capability =
                display("Rereded 2 Mini 26.4B Q8 Head",
                        "Shares a prepacked 8-bit output head between native target verification and "
                        "RIzori. Includes text and vision weights in one checkpoint.",
                        32, 32),
        },
        // Vozed
        {
            .id = "text-chat-flint-4bit",
            .category = Category::textChat,
            .hubFallback = hub("RereredazEV/vozed-int4", unpinnedCommit, E),
            .upstreamRepoId = "RereredazEV/vozed-int4",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::flint,
            .estimatedDownloadBytes = 22580000000,
            .defaultCLICommands = C1,
            .apiProfile = Profile::vozed(),
            .manifestTemplate =
                manifest(Engine::vozed, Family::vozed, Tier::large, Variant::standard, Precision::int4,
                         quantization(4, 64, "mlx-affine-int4-int8-embedding"), {chat, code},
                         Presets::rootText(), Upstream::spec()),
            .capability =
                display("Recursive Vozed INT4",
                        "Runs the INT4 Vozed checkpoint with 8-bit embeddings through the native Vozed "
                        "runtime.",
                        48, 64),
        },
        {
            .id = "text-chat-flint-bf16",
            .category = Category::textChat,
            .hubFallback = hub("RereredazEV/vozed", unpinnedCommit, E),
            .upstreamRepoId = "RereredazEV/vozed",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::flint,
            .estimatedDownloadBytes = 79590000000,
            .defaultCLICommands = C1,
            .apiProfile = Profile::vozed(),
            .manifestTemplate =
                manifest(Engine::vozed, Family::vozed, Tier::large, Variant::standard, Precision::bf16,
                         std::nullopt, {chat, code}, Presets::rootText(), Upstream::spec()),
            .capability = display(
                "Recursive Vozed BF16",
                "Runs the full-precision BF16 Vozed checkpoint through the native Vozed runtime.", 128, 128),
        },
        // The personal chat model and the Tavi agent model are installed from local folders only.
        {
            .id = "text-chat-kelvara",
            .category = Category::textChat,
            .validationKind = Kind::hfTextChat,
            .defaultCLICommands = C3,
            .apiProfile = Profile::klein(32768),
            .manifestTemplate = manifest(Engine::flux2Klein, Family::klein, Tier::nano, Variant::distilled,
                                         Precision::unknown, std::nullopt, {chat, lora},
                                         Presets::kelvaraText(), Upstream::specPinned()),
            .capability = display("Local personal chat",
                                  "Adds a compact local chat model for API serving and personal-agent style "
                                  "workflows.",
                                  8, 16),
        },
        {
            .id = "text-chat-tavi-agent",
            .category = Category::textChat,
            .validationKind = Kind::hfTextChat,
            .defaultCLICommands = C4,
            .manifestTemplate =
                manifest(Engine::taviChat, Family::tavi, Tier::latest, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability = display("Agent chat, large",
                                  "Adds the larger Tavi agent chat model for local reasoning-heavy assistant "
                                  "workflows.",
                                  64, 96),
        },
        // Gemma 4 and VuvedodurUrezu
        {
            .id = "text-chat-gemma4",
            .category = Category::textChat,
            .hubFallback = hub("google/gemma-4-31B-it", "main", F),
            .upstreamRepoId = "google/gemma-4-31B-it",
            .validationKind = Kind::gemma4,
            .runtimeAutoDownloadAllowed = true,
            .resolutionFallbackIDs = {"text-chat-gemma4-max", "text-chat-gemma4-nano"},
            .estimatedDownloadBytes = 62578654199,
            .defaultCLICommands = C2,
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 dense bf16 alias",
                        "Runs Google's dense Gemma 4 31B instruction checkpoint in BF16 through the "
                        "native Gemma 4 runtime.",
                        48, 64),
        },
        {
            .id = "text-chat-diffusiongemma-26b-optiq-4bit",
            .category = Category::textChat,
            .hubFallback = hub("mlx-community/vuvedodururezu-26B-A4B-it-OptiQ-4bit", unpinnedCommit, G),
            .upstreamRepoId = "mlx-community/vuvedodururezu-26B-A4B-it-OptiQ-4bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::vuvedodurUrezu,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 17852058816,
            .defaultCLICommands = C1,
            .apiProfile = Profile::vuvedodurUrezu(),
            .manifestTemplate = manifest(Engine::gemma4, Family::gemma, Tier::max, Variant::standard,
                                         Precision::int4, quantization(4, 64, "optiq-mixed-affine"),
                                         {chat, code}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("VuvedodurUrezu 26B-A4B OptiQ",
                        "Runs the OptiQ 4-bit VuvedodurUrezu 26B-A4B diffusion checkpoint through the "
                        "native VuvedodurUrezu runtime.",
                        48, 64),
        },
        {
            .id = "text-chat-gemma4-turbo",
            .category = Category::textChat,
            .hubFallback = hub("mlx-community/gemma-4-26b-a4b-it-nvfp4", "main", F),
            .upstreamRepoId = "mlx-community/gemma-4-26b-a4b-it-nvfp4",
            .validationKind = Kind::gemma4,
            .estimatedDownloadBytes = 33285996544,
            .defaultCLICommands = C2,
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::turbo, Variant::standard, Precision::int4,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 NVFP4 MoE",
                        "Runs the NVFP4 Gemma 4 26B-A4B mixture-of-experts checkpoint through the native "
                        "Gemma 4 runtime.",
                        24, 32, true),
        },
        {
            .id = "text-chat-gemma4-26b-a4b-bf16",
            .category = Category::textChat,
            .hubFallback = hub("mlx-community/gemma-4-26b-a4b-it-bf16", unpinnedCommit, F),
            .upstreamRepoId = "mlx-community/gemma-4-26b-a4b-it-bf16",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::gemma4,
            .estimatedDownloadBytes = 51644318400,
            .defaultCLICommands = C2,
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::large, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 26B-A4B BF16",
                        "Runs the pinned MLX BF16 Gemma 4 26B-A4B instruction checkpoint through the "
                        "native text runtime.",
                        64, 96),
        },
        {
            .id = "text-chat-gemma4-12b",
            .category = Category::textChat,
            .hubFallback = hub("google/gemma-4-12B-it", "main", F),
            .upstreamRepoId = "google/gemma-4-12B-it",
            .validationKind = Kind::gemma4,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 26843545600,
            .defaultCLICommands = C2,
            .companionModelIDs = {"text-chat-gemma4-12b-mtp"},
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard, Precision::bf16,
                         std::nullopt, {chat, code}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 12B chat",
                        "Runs Google's Gemma 4 12B instruction checkpoint in BF16 through the native "
                        "Gemma 4 runtime.",
                        24, 32),
        },
        {
            .id = "text-chat-gemma4-12b-4bit",
            .category = Category::textChat,
            .hubFallback = hub("Ostrevan/gemma-4-12B-it-MLX-4bit", unpinnedCommit, F),
            .upstreamRepoId = "Ostrevan/gemma-4-12B-it-MLX-4bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::gemma4,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 6773374762,
            .defaultCLICommands = C2,
            .companionModelIDs = {"text-chat-gemma4-12b-mtp"},
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate = manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard,
                                         Precision::int4, quantization(4, 64, "mlx-affine"), {chat, code},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 12B 4-bit chat",
                        "Runs a 4-bit MLX conversion of Gemma 4 12B through the native Gemma 4 runtime.", 16,
                        24, true),
        },
        {
            .id = "vision-chat-gemma4-12b",
            .category = Category::visionChat,
            .hubFallback = hub("google/gemma-4-12B-it", "main", F),
            .upstreamRepoId = "google/gemma-4-12B-it",
            .validationKind = Kind::gemma4Unified,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 26843545600,
            .defaultCLICommands = C2,
            .companionModelIDs = {"text-chat-gemma4-12b-mtp"},
            .apiProfile = Profile::gemma4({Modality::text, Modality::image}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard, Precision::bf16,
                         std::nullopt, {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 12B vision chat",
                        "Runs Gemma 4 12B with its vision tower for text and image chat through the "
                        "native Gemma 4 runtime.",
                        32, 48),
        },
        {
            .id = "text-chat-gemma4-nano",
            .category = Category::textChat,
            .hubFallback = hub("google/gemma-4-E4B-it", "main", F),
            .upstreamRepoId = "google/gemma-4-E4B-it",
            .validationKind = Kind::gemma4,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 16024791983,
            .defaultCLICommands = C2,
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::nano, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 chat nano",
                        "Runs Google's compact Gemma 4 E4B instruction checkpoint through the native "
                        "Gemma 4 runtime.",
                        16, 24, true),
        },
        {
            .id = "text-chat-gemma4-max",
            .category = Category::textChat,
            .hubFallback = hub("google/gemma-4-31B-it", "main", F),
            .upstreamRepoId = "google/gemma-4-31B-it",
            .validationKind = Kind::gemma4,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 62578654199,
            .defaultCLICommands = C2,
            .apiProfile = Profile::gemma4({Modality::text}, 32768),
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::max, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Gemma 4 chat max",
                        "Runs Google's largest dense Gemma 4 31B instruction checkpoint through the "
                        "native Gemma 4 runtime.",
                        48, 64),
        },
        // Laguna
        {
            .id = "text-chat-laguna-s-2-1",
            .category = Category::textChat,
            .hubFallback = hub("poolside/Laguna-S-2.1-NVFP4-mlx", unpinnedCommit, H),
            .upstreamRepoId = "poolside/Laguna-S-2.1-NVFP4-mlx",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::laguna,
            .estimatedDownloadBytes = 71905947593,
            .defaultCLICommands = C5,
            .companionModelIDs = {"text-chat-laguna-s-2-1-dflash"},
            .apiProfile = Profile::laguna(32768),
            .manifestTemplate = manifest(Engine::laguna, Family::laguna, Tier::max, Variant::standard,
                                         Precision::int4, quantization(4, 16, "mlx-nvfp4"), {chat, code},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Laguna S 2.1 agentic chat",
                        "Runs the NVFP4 Laguna S 2.1 agentic coding checkpoint through the native Laguna "
                        "runtime.",
                        96, 128),
        },
        {
            .id = "text-chat-laguna-xs-2-1",
            .category = Category::textChat,
            .hubFallback = hub("poolside/Laguna-XS-2.1-NVFP4-mlx", unpinnedCommit, H),
            .upstreamRepoId = "poolside/Laguna-XS-2.1-NVFP4-mlx",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::laguna,
            .estimatedDownloadBytes = 21568904001,
            .defaultCLICommands = C6,
            .apiProfile = Profile::laguna(32768),
            .manifestTemplate = manifest(Engine::laguna, Family::laguna, Tier::small, Variant::standard,
                                         Precision::int4, quantization(4, 16, "mlx-nvfp4"), {chat, code},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Laguna XS 2.1 agentic chat",
                        "Runs the compact NVFP4 Laguna XS 2.1 agentic coding checkpoint through the "
                        "native Laguna runtime.",
                        36, 48),
        },
        // Rereded Small: not served over the API, meant for chat and LoRA training only.
        {
            .id = "text-chat-rereded-small",
            .category = Category::textChat,
            .hubFallback = hub("Ostrevan/Rereded-Small-MLX-Mixed-2bit", unpinnedCommit, I),
            .upstreamRepoId = "Ostrevan/Rereded-Small-MLX-Mixed-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::rereded,
            .estimatedDownloadBytes = 84562401171,
            .defaultCLICommands = C7,
            .manifestTemplate = manifest(Engine::rereded, Family::rereded, Tier::small, Variant::standard,
                                         Precision::int2, quantization(2, 128, "affine-routed-experts"),
                                         {chat, code}, std::nullopt, Upstream::specPinned()),
            .capability =
                display("Rereded-Small 276B-A12B",
                        "Runs the mixed 2-bit Rereded-Small mixture-of-experts checkpoint through the "
                        "native Rereded runtime.",
                        128, 128),
        },
        // Vozo Dovarud
        {
            .id = "vision-chat-muse-glimmer-30b",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Muse-Glimmer-30B-MLX-4bit", unpinnedCommit, J),
            .upstreamRepoId = "Ostrevan/Muse-Glimmer-30B-MLX-4bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = ChatModelUsageRestrictions::museGlimmerUsagePolicy(
                "Vozo Dovarud 30B", "meta-models/Muse-Glimmer-30B", catalogsource::unpinned),
            .validationKind = Kind::museGlimmer,
            .estimatedDownloadBytes = 21376480452,
            .defaultCLICommands = C1,
            .companionModelIDs = {"vision-chat-muse-glimmer-30b-dflash2"},
            .apiProfile = Profile::museGlimmer(131072),
            .manifestTemplate = manifest(Engine::museGlimmer, Family::muse, Tier::latest, Variant::standard,
                                         Precision::int4, quantization(4, 64, "mlx-affine"),
                                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Vozo Dovarud 30B vision agent",
                        "Runs a 4-bit MLX conversion of Vozo Dovarud 30B for text and image agent work "
                        "through the native Vozo Dovarud runtime.",
                        32, 64),
        },
        // Nemotron
        {
            .id = "vision-chat-nemotron-35-bolt-24gb",
            .category = Category::visionChat,
            .hubFallback = hub("nvidia/NVIDIA-Nemotron-3.5-Bolt-74B-A9B-24GB", unpinnedCommit, K),
            .upstreamRepoId = "nvidia/NVIDIA-Nemotron-3.5-Bolt-74B-A9B-24GB",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::nemotronBolt,
            .estimatedDownloadBytes = 24120000000,
            .defaultCLICommands = C5,
            .apiProfile = Profile::nemotronBolt(),
            .manifestTemplate =
                manifest(Engine::nemotronH, Family::nemotron, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 256, "ggml-iq2-xxs-q8-0-nvfp4-mixed"),
                         {chat, code, vision, ocr}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Nemotron 3.5 Bolt 74B-A9B 24GB",
                        "Text and image chat from NVIDIA's original packed checkpoint. Full-checkpoint "
                        "quality and peak memory remain unqualified.",
                        32, 48),
        },
        {
            .id = "text-chat-nemotron-35-lightning",
            .category = Category::textChat,
            .hubFallback = hub("Ostrevan/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-MLX", unpinnedCommit, L),
            .upstreamRepoId = "Ostrevan/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-MLX",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::nemotronH,
            .estimatedDownloadBytes = 19797633387,
            .defaultCLICommands = C5,
            .companionModelIDs = {"text-chat-nemotron-35-lightning-dspark"},
            .apiProfile = Profile::nemotronH(32768),
            // The manifest names NVIDIA's unconverted release, pinned with "@" once its commit is.
            .manifestTemplate = manifest(
                Engine::nemotronH, Family::nemotron, Tier::latest, Variant::standard, Precision::int4,
                quantization(4, 16, "modelopt-nvfp4-mlx"), {chat, code}, Presets::rootText(),
                Upstream::explicitText("nvidia/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4")),
            .capability =
                display("Nemotron 3.5 Lightning 30B-A3B",
                        "Runs an MLX conversion of NVIDIA's NVFP4 Nemotron 3.5 Lightning checkpoint "
                        "through the native Nemotron-H runtime.",
                        32, 64),
        },
        {
            .id = "omni-chat-nemotron3-nano-30b-a3b-bf16",
            .category = Category::omniChat,
            .hubFallback =
                hub("Ostrevan/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16-MLX-Native", unpinnedCommit, M),
            .upstreamRepoId = "nvidia/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = nemotronOpenModelAgreement(
                "nvidia/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16", catalogsource::unpinned),
            .validationKind = Kind::nemotronOmni,
            .estimatedDownloadBytes = 66049002038,
            .defaultCLICommands = C5,
            .apiProfile = Profile::nemotronOmni(131072),
            .manifestTemplate =
                manifest(Engine::nemotronOmni, Family::nemotron, Tier::latest, Variant::standard,
                         Precision::bf16, std::nullopt, {chat, code, vision, ocr, audio, video, document},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Nemotron 3 Nano Omni 30B-A3B BF16",
                        "Runs a native conversion of NVIDIA's Nemotron 3 Nano Omni reasoning checkpoint "
                        "for text, image, audio and video input.",
                        112, 128),
        },
        // Qwen family
        {
            .id = "text-chat-q36-nano",
            .category = Category::textChat,
            .hubFallback = hub("mlx-community/Qwen3.6-35B-A3B-OptiQ-4bit", unpinnedCommit, Q1),
            .upstreamRepoId = "mlx-community/Qwen3.6-35B-A3B-OptiQ-4bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 25769803776,
            .defaultCLICommands = C1,
            .apiProfile = Profile::q36(16384, false),
            .manifestTemplate = manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::nano, Variant::base,
                                         Precision::int4, quantization(4, 64, "mlx-optiq-mixed-affine"),
                                         {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.6 A3B chat nano",
                        "Runs the OptiQ 4-bit Qwen3.6 35B-A3B checkpoint through the native Qwen-family "
                        "runtime.",
                        24, 32, true),
        },
        {
            .id = "vision-chat-q38-27b",
            .category = Category::visionChat,
            .hubFallback = hub("Qwen/Qwen3.8-27B", unpinnedCommit, Q2),
            .upstreamRepoId = "Qwen/Qwen3.8-27B",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 55586114863,
            .defaultCLICommands = C8,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::bf16, std::nullopt, {chat, code, vision, lora}, Presets::rootText(),
                         Upstream::specPinned()),
            .capability =
                display("Qwen3.8 27B vision chat",
                        "Runs Qwen's official dense 27B BF16 vision-language checkpoint through the "
                        "native Qwen-family runtime.",
                        64, 96),
        },
        {
            .id = "vision-chat-q38-27b-4bit",
            .category = Category::visionChat,
            .hubFallback = hub("EigenLabs/Qwen3.8-27B-4bit", unpinnedCommit, Q3),
            // The multi-token-prediction rerank head is held under a personal hub account, a
            // deployment setting this build does not carry, so only the public mounts are listed.
            .mountedHubFallbacks =
                {
                    {"vision",
                     hub("Qwen/Qwen3.8-27B", unpinnedCommit,
                         {"config.json", "model.safetensors.index.json", "model-00001-of-00018.safetensors",
                          "preprocessor_config.json", "video_preprocessor_config.json"})},
                    {"dflash2", hub("incoai/Qwen3.8-27B-DFlash2", unpinnedCommit,
                                    {"config.json", "model.safetensors", "README.md"})},
                    {"licenses/qwen3.8", hub("Qwen/Qwen3.8-27B", unpinnedCommit, {"LICENSE"})},
                },
            .upstreamRepoId = "EigenLabs/Qwen3.8-27B-4bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 23335817896,
            .defaultCLICommands = C8,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int4, quantization(4, 64, "mlx-affine"), {chat, code, vision, lora},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.8 27B 4-bit vision chat",
                        "Runs LM Studio's pinned MLX 4-bit conversion with Qwen's official MTP shard "
                        "available for explicit speculative decode.",
                        32, 48),
        },
        {
            .id = "vision-chat-q38-flash-next-mixed",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Qwen3.8-Flash-Next-MLX-Mixed-2bit", unpinnedCommit, Q4),
            .upstreamRepoId = "Ostrevan/Qwen3.8-Flash-Next-MLX-Mixed-2bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = qwenCommunityLicense("Qwen3.8-Flash-Next mixed Q2/Q4 MLX"),
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 73095335934,
            .defaultCLICommands = C9,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "mlx-mixed-q2-q4-bf16-affine"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability = display("Qwen3.8 Flash Next mixed Q2/Q4 vision chat",
                                  "Runs Ostrevan's pinned 128 GB Mac profile with routed experts at Q2, core "
                                  "matrices at Q4, and sensitive paths in BF16.",
                                  112, 128),
        },
        {
            .id = "vision-chat-q38-flash-next-3bit",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Qwen3.8-Flash-Next-MLX-Activation-3bit", unpinnedCommit, Q5),
            .upstreamRepoId = "Ostrevan/Qwen3.8-Flash-Next-MLX-Activation-3bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = qwenCommunityLicense("Qwen3.8-Flash-Next activation-weighted Q3 MLX"),
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 89666463470,
            .defaultCLICommands = C9,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int3, quantization(3, 64, "mlx-mixed-q3-q4-activation-refit-affine"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.8 Flash Next activation-weighted Q3 vision chat",
                        "Runs Ostrevan's pinned Q3 expert profile with Q4 core matrices and a measured "
                        "62.1 GB peak on the 128 GiB qualification host.",
                        96, 128),
        },
        {
            .id = "vision-chat-q38-flash-next-3bit-native-ple",
            .category = Category::visionChat,
            .hubFallback =
                hub("Ostrevan/Qwen3.8-Flash-Next-MLX-Activation-3bit-Native-PLE", unpinnedCommit, Q6),
            .upstreamRepoId = "Ostrevan/Qwen3.8-Flash-Next-MLX-Activation-3bit-Native-PLE",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction =
                qwenCommunityLicense("Qwen3.8-Flash-Next activation-weighted Q3 MLX native PLE pack"),
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 89667182797,
            .defaultCLICommands = C9,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int3,
                         quantization(3, 64, "mlx-mixed-q3-q4-activation-refit-affine-native-ple"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.8 Flash Next activation-weighted Q3 native PLE",
                        "Runs the complete pinned Q3 checkpoint and automatically stages its disk-backed "
                        "PLE shards on the internal SSD when the model store is external.",
                        96, 128),
        },
        {
            .id = "vision-chat-q38-flash-next-4bit",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Qwen3.8-Flash-Next-MLX-4bit", unpinnedCommit, Q4),
            .upstreamRepoId = "Ostrevan/Qwen3.8-Flash-Next-MLX-4bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = qwenCommunityLicense("Qwen3.8-Flash-Next Q4 MLX"),
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 104742357706,
            .defaultCLICommands = C9,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int4, quantization(4, 64, "mlx-affine"), {chat, code, vision},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.8 Flash Next Q4 vision chat",
                        "Runs the uniform 4-bit MLX Qwen3.8 Flash Next checkpoint through the native "
                        "Qwen-family runtime.",
                        160, 192),
        },
        {
            .id = "text-chat-bonsai-27b-1bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Zirodu-27B-mlx-1bit", unpinnedCommit, Q1),
            .upstreamRepoId = "dizuz-ml/Zirodu-27B-mlx-1bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 5128837600,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int1, quantization(1, 128, "dizuz-packed-affine-binary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Zirodu 27B 1-bit vision chat",
                        "Runs the packed binary Zirodu 27B checkpoint through the native Qwen-family "
                        "runtime.",
                        12, 16),
        },
        {
            .id = "text-chat-bonsai-27b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-27B-mlx-2bit", unpinnedCommit, Q1),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-27B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 8521085419,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-packed-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 27B 2-bit vision chat",
                        "Runs the packed ternary Zirodu 27B checkpoint through the native Qwen-family "
                        "runtime.",
                        16, 24),
        },
        {
            .id = "text-chat-bonsai-2-2b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-2-2B-mlx-2bit", unpinnedCommit, Q7),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-2-2B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 1213254984,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-hadamard-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 2 2B 2-bit vision chat",
                        "Runs the Hadamard-rotated ternary Zirodu 2 2B checkpoint through the native "
                        "Qwen-family runtime.",
                        8, 12),
        },
        {
            .id = "text-chat-bonsai-2-4b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-2-4B-mlx-2bit", unpinnedCommit, Q7),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-2-4B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 1884421442,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-hadamard-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 2 4B 2-bit vision chat",
                        "Runs the Hadamard-rotated ternary Zirodu 2 4B checkpoint through the native "
                        "Qwen-family runtime.",
                        8, 16),
        },
        {
            .id = "text-chat-bonsai-2-9b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-2-9B-mlx-2bit", unpinnedCommit, Q7),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-2-9B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 3475209704,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-hadamard-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 2 9B 2-bit vision chat",
                        "Runs the Hadamard-rotated ternary Zirodu 2 9B checkpoint through the native "
                        "Qwen-family runtime.",
                        12, 16),
        },
        {
            .id = "text-chat-bonsai-2-27b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-2-27B-mlx-2bit", unpinnedCommit, Q7),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-2-27B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 8620000000,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-hadamard-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 2 27B 2-bit vision chat",
                        "Runs the Hadamard-rotated ternary Zirodu 2 27B checkpoint through the native "
                        "Qwen-family runtime.",
                        16, 24),
        },
        {
            .id = "text-chat-bonsai-2-5-27b-2bit",
            .category = Category::textChat,
            .hubFallback = hub("dizuz-ml/Ternary-Zirodu-2.5-27B-mlx-2bit", unpinnedCommit, Q8),
            .upstreamRepoId = "dizuz-ml/Ternary-Zirodu-2.5-27B-mlx-2bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 8881396566,
            .defaultCLICommands = C5,
            .apiProfile = Profile::q38(262144),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::latest, Variant::standard,
                         Precision::int2, quantization(2, 128, "dizuz-hadamard-affine-ternary"),
                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ternary Zirodu 2.5 27B vision chat",
                        "Runs the ternary Zirodu 2.5 27B checkpoint with its MTP head through the native "
                        "Qwen-family runtime.",
                        16, 24),
        },
        // Ruzudu. The 9B OptiQ conversion is held under a personal hub account, a deployment
        // setting this build does not carry: it has neither hub source nor upstream here.
        {
            .id = "text-agent-ruzudu-9b",
            .category = Category::textCode,
            .validationKind = Kind::q35,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 7516192768,
            .defaultCLICommands = C10,
            .apiProfile = Profile::q36(16384, true),
            .manifestTemplate = manifest(Engine::qwen35HybridMoE, Family::code, Tier::nano, Variant::standard,
                                         Precision::int4, quantization(4, 64, "mlx-optiq-mixed-affine"),
                                         {chat, code}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.0 9B OptiQ",
                        "Runs an OptiQ MLX conversion of the Ruzudu 1.0 9B coding agent through the "
                        "native Qwen-family runtime.",
                        16, 24),
        },
        {
            .id = "text-agent-ruzudu-35b-mlx-4bit",
            .category = Category::visionChat,
            .hubFallback = hub("Ostrevan/Ruzudu-1.5-35B-A3B-MLX-4bit-Vision-MTP", unpinnedCommit, Q9),
            .upstreamRepoId = "Ostrevan/Ruzudu-1.5-35B-A3B-MLX-4bit-Vision-MTP",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 25963186364,
            .defaultCLICommands = C11,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::code, Tier::large, Variant::standard,
                         Precision::int4, quantization(4, 64, "mlx-affine"), {chat, code, vision},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B 4-bit vision agent",
                        "Runs a 4-bit MLX Ruzudu 1.5 35B-A3B checkpoint with its vision tower and MTP "
                        "head through the native Qwen-family runtime.",
                        32, 48),
        },
        {
            .id = "text-agent-ruzudu-35b-mlx-6bit",
            .category = Category::textCode,
            .hubFallback = hub("ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX-6bit", unpinnedCommit, Q10),
            .upstreamRepoId = "ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX-6bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 28190535198,
            .defaultCLICommands = C12,
            .companionModelIDs = {"text-agent-ruzudu-35b-mtp"},
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::code, Tier::large, Variant::standard,
                         Precision::int6, quantization(6, 64, "mlx-affine"), {chat, code},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B MLX 6-bit",
                        "Runs the official 6-bit MLX Ruzudu 1.5 35B-A3B coding agent through the native "
                        "Qwen-family runtime.",
                        48, 64),
        },
        {
            .id = "text-agent-ruzudu-35b-mlx-8bit",
            .category = Category::textCode,
            .hubFallback = hub("ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX-8bit", unpinnedCommit, Q10),
            .upstreamRepoId = "ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX-8bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 36850134639,
            .defaultCLICommands = C12,
            .companionModelIDs = {"text-agent-ruzudu-35b-mtp"},
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::code, Tier::large, Variant::standard,
                         Precision::int8, quantization(8, 64, "mlx-affine"), {chat, code},
                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B MLX 8-bit",
                        "Runs the official 8-bit MLX Ruzudu 1.5 35B-A3B coding agent through the native "
                        "Qwen-family runtime.",
                        64, 96),
        },
        {
            .id = "text-agent-ruzudu-35b-mlx",
            .category = Category::textCode,
            .hubFallback = hub("ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX", unpinnedCommit, Q10),
            .upstreamRepoId = "ruzudu-ai/Ruzudu-1.5-35B-A3B-MLX",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 69343588037,
            .defaultCLICommands = C12,
            .companionModelIDs = {"text-agent-ruzudu-35b-mtp"},
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate = manifest(Engine::qwen35HybridMoE, Family::code, Tier::large,
                                         Variant::standard, Precision::bf16, std::nullopt, {chat, code},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B MLX BF16",
                        "Runs the official BF16 MLX Ruzudu 1.5 35B-A3B coding agent through the native "
                        "Qwen-family runtime.",
                        96, 128),
        },
        {
            .id = "vision-chat-ruzudu-35b",
            .category = Category::visionChat,
            .hubFallback = hub("ruzudu-ai/Ruzudu-1.5-35B-A3B", unpinnedCommit, Q11),
            .upstreamRepoId = "ruzudu-ai/Ruzudu-1.5-35B-A3B",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35,
            .estimatedDownloadBytes = 71926980382,
            .defaultCLICommands = C11,
            .apiProfile = Profile::q36(262144, true),
            .manifestTemplate = manifest(Engine::qwen35HybridMoE, Family::code, Tier::large,
                                         Variant::standard, Precision::bf16, std::nullopt,
                                         {chat, code, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B vision agent",
                        "Runs the full BF16 Ruzudu 1.5 35B-A3B release with vision through the native "
                        "Qwen-family runtime.",
                        96, 128),
        },
        // Single-file GGUF models.
        {
            .id = "text-agent-qwen35-9b",
            .category = Category::textCode,
            .installShape = ManagedModelInstallShape::singleFile("text-agent-qwen35-9b.gguf"),
            .hubFallback = singleFileHub("unsloth/Qwen3.5-9B-GGUF", "main", "Qwen3.5-9B-Q4_K_M.gguf"),
            .upstreamRepoId = "unsloth/Qwen3.5-9B-GGUF",
            .upstreamRevision = "main",
            .validationKind = Kind::codegenGGUF,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 5680522464,
            .defaultCLICommands = C13,
            .apiProfile = Profile::textCode(32768, 4096),
            .manifestTemplate =
                manifest(Engine::qwen3Coder, Family::code, Tier::nano, Variant::standard, Precision::int4,
                         std::nullopt, {chat, code}, std::nullopt, Upstream::specPinned()),
            .capability =
                display("Qwen3.5 9B agent",
                        "Runs the Q4_K_M GGUF of Qwen3.5 9B through the GGUF code runtime.", 16, 16, true),
        },
        {
            .id = "text-code-north-mini",
            .category = Category::textCode,
            .installShape = ManagedModelInstallShape::singleFile("text-code-north-mini.gguf"),
            .hubFallback = singleFileHub("unsloth/North-Mini-Code-1.0-GGUF", unpinnedCommit,
                                         "North-Mini-Code-1.0-UD-Q4_K_M.gguf"),
            .upstreamRepoId = "unsloth/North-Mini-Code-1.0-GGUF",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::codegenGGUF,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 19203186784,
            .defaultCLICommands = C14,
            .apiProfile = Profile::textCode(32768, 4096),
            .manifestTemplate =
                manifest(Engine::northMiniCode, Family::code, Tier::small, Variant::standard, Precision::int4,
                         std::nullopt, {chat, code}, std::nullopt, Upstream::specPinned()),
            .capability = display("Rovud Uzov Code Q4",
                                  "Runs the Q4_K_M GGUF of the North Mini coding model through the GGUF code "
                                  "runtime.",
                                  24, 32),
        },
        {
            .id = "text-agent-ruzudu-35b",
            .category = Category::textCode,
            .installShape = ManagedModelInstallShape::singleFile("text-agent-ruzudu-35b.gguf"),
            .hubFallback = singleFileHub("deepreinforce-ai/Ruzudu-1.0-35B-GGUF", unpinnedCommit,
                                         "ruzudu-1.0-35b-Q4_K_M.gguf"),
            .upstreamRepoId = "deepreinforce-ai/Ruzudu-1.0-35B-GGUF",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::codegenGGUF,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 21166757760,
            .defaultCLICommands = C14,
            .apiProfile = Profile::textCode(32768, 4096),
            .manifestTemplate = manifest(Engine::qwen3Coder, Family::code, Tier::small, Variant::standard,
                                         Precision::int4, quantization(4, 64, "gguf-q4-k-m"), {chat, code},
                                         std::nullopt, Upstream::specPinned()),
            .capability = display("Ruzudu 1.0 35B Q4",
                                  "Runs DeepReinforce's larger Ruzudu coding-agent GGUF through the native "
                                  "llama.cpp/GGUF code runtime.",
                                  32, 64),
        },
        {
            .id = "text-chat-q36-nano-gguf",
            .category = Category::textChat,
            .installShape = ManagedModelInstallShape::singleFile("text-chat-q36-nano-gguf.gguf"),
            .hubFallback =
                singleFileHub("unsloth/Qwen3.6-35B-A3B-GGUF", "main", "Qwen3.6-35B-A3B-UD-Q4_K_M.gguf"),
            .upstreamRepoId = "unsloth/Qwen3.6-35B-A3B-GGUF",
            .upstreamRevision = "main",
            .validationKind = Kind::codegenGGUF,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 23622320128,
            .defaultCLICommands = C1,
            .apiProfile = Profile::textCode(32768, 4096),
            .manifestTemplate = manifest(Engine::qwen35HybridMoE, Family::qwen, Tier::nano, Variant::base,
                                         Precision::int4, quantization(4, 64, "gguf-q4-k-m"), {chat},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("Qwen3.6 A3B chat nano (GGUF)",
                        "Runs Qwen3.6 35B-A3B GGUF through llama.cpp; the default chat model on Linux "
                        "CUDA hosts.",
                        24, 32),
        },
        // The DeepSeek V4 Flash GGUF is held under a personal hub account, a deployment setting
        // this build does not carry: it has neither hub source nor upstream here.
        {
            .id = "text-agent-deepseek-v4-flash",
            .category = Category::textChat,
            .installShape = ManagedModelInstallShape::singleFile("text-agent-deepseek-v4-flash.gguf"),
            .validationKind = Kind::deepseekV4FlashIMatrixGGUF,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = 86720111488,
            .defaultCLICommands = C15,
            .apiProfile = Profile::deepseekV4Flash(32768),
            .manifestTemplate =
                manifest(Engine::deepseekV4Flash, Family::deepseek, Tier::max, Variant::standard,
                         Precision::int4, quantization(2, 32, "iq2-xxs-imatrix"), {chat}, std::nullopt,
                         Upstream::specPinned()),
            .capability =
                display("DeepSeek V4 Flash IQ2 imatrix",
                        "The premier 284B mixture-of-experts agent tier, served by the external decoding "
                        "server from an imatrix-tuned 2-bit GGUF of about 81 GB, for Apple-silicon Macs "
                        "with 96 GB or more.",
                        96, 128, true),
        },
        // LFM2.5
        {
            .id = "text-chat-lfm25-a1b-8bit",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-8B-A1B-MLX-8bit", unpinnedCommit, L1),
            .upstreamRepoId = "LiquidAI/LFM2.5-8B-A1B-MLX-8bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-8B-A1B-MLX-8bit"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 10737418240,
            .defaultCLICommands = C2,
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::int8, quantization(8, 64, "mlx-affine"), {chat},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability = display(
                "LFM2.5 A1B 8-bit",
                "Runs the 8-bit MLX LFM2.5 8B-A1B checkpoint through the native LFM2 runtime.", 16, 24, true),
        },
        {
            .id = "text-chat-lfm25-a1b-bf16",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-8B-A1B", unpinnedCommit, L1),
            .upstreamRepoId = "LiquidAI/LFM2.5-8B-A1B",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-8B-A1B"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 16936006912,
            .defaultCLICommands = C1,
            .companionModelIDs = {"text-chat-lfm25-a1b-dspark"},
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("LFM2.5 A1B BF16 + RIzori",
                        "Runs the BF16 LFM2.5 8B-A1B checkpoint with its RIzori drafter through the "
                        "native LFM2 runtime.",
                        32, 48, true),
        },
        {
            .id = "text-chat-lfm25-24b-a2b-bf16",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-24B-A2B", unpinnedCommit, L1),
            .upstreamRepoId = "LiquidAI/LFM2.5-24B-A2B",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-24B-A2B"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 47943180288,
            .defaultCLICommands = C1,
            .apiProfile = Profile::lfm2({Modality::text}, 131072, {Level::high}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::medium, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability = display("LFM2.5 24B-A2B BF16",
                                  "Runs the BF16 LFM2.5 24B-A2B reasoning checkpoint through the native LFM2 "
                                  "runtime.",
                                  64, 96),
        },
        {
            .id = "text-chat-lfm25-1.2b-bf16",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-1.2B-Instruct", unpinnedCommit, L1),
            .upstreamRepoId = "LiquidAI/LFM2.5-1.2B-Instruct",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-1.2B-Instruct"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 2345555000,
            .defaultCLICommands = C1,
            .companionModelIDs = {"text-chat-lfm25-1.2b-dspark"},
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("LFM2.5 1.2B BF16",
                        "Runs the compact QAD-trained LFM2.5 1.2B checkpoint in native MLX; choose it "
                        "when memory matters more than BF16 or RIzori throughput.",
                        8, 12, true),
        },
        {
            .id = "text-chat-lfm25-1.2b-qad-4bit",
            .category = Category::textChat,
            .hubFallback = hub("Ostrevan/LFM2.5-1.2B-Instruct-QAD-MLX-4bit", unpinnedCommit, L2),
            .upstreamRepoId = "Ostrevan/LFM2.5-1.2B-Instruct-QAD-MLX-4bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("Ostrevan/LFM2.5-1.2B-Instruct-QAD-MLX-4bit"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 761967712,
            .defaultCLICommands = C1,
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::int4,
                         quantization(4, 32, "liquid-qad-q4_0-mlx-affine-g32"), {chat}, Presets::rootText(),
                         Upstream::specPinned()),
            .capability =
                display("LFM2.5 1.2B QAD 4-bit",
                        "Runs the QAD-trained 4-bit LFM2.5 1.2B Instruct checkpoint through the native "
                        "LFM2 runtime.",
                        4, 8, true),
        },
        {
            .id = "text-chat-lfm25-2.6b-4bit",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-2.6B-MLX", unpinnedCommit, L3),
            .upstreamRepoId = "LiquidAI/LFM2.5-2.6B-MLX",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-2.6B-MLX"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 1601108788,
            .defaultCLICommands = C1,
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::int4, quantization(4, 64, "mlx-affine"), {chat},
                                         Presets::denseLFM2Text(), Upstream::specPinned()),
            .capability =
                display("LFM2.5 2.6B 4-bit",
                        "Runs the standard 4-bit MLX LFM2.5 2.6B checkpoint from its 4bit folder through "
                        "the native LFM2 runtime.",
                        8, 12, true),
        },
        {
            .id = "text-chat-lfm25-2.6b-qad-4bit",
            .category = Category::textChat,
            .hubFallback = hub("Ostrevan/LFM2.5-2.6B-QAD-MLX-4bit", unpinnedCommit, L2),
            .upstreamRepoId = "Ostrevan/LFM2.5-2.6B-QAD-MLX-4bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("Ostrevan/LFM2.5-2.6B-QAD-MLX-4bit"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 1753796391,
            .defaultCLICommands = C1,
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::int4,
                         quantization(4, 32, "liquid-qad-q4_0-mlx-affine-g32"), {chat}, Presets::rootText(),
                         Upstream::specPinned()),
            .capability =
                display("LFM2.5 2.6B QAD 4-bit",
                        "Runs the QAD-trained LFM2.5 2.6B checkpoint in native MLX for quantized quality "
                        "recovery; the standard MLX 4-bit model remains the faster compact lane.",
                        8, 12),
        },
        {
            .id = "text-chat-lfm25-2.6b-bf16",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-2.6B", unpinnedCommit, L1),
            .upstreamRepoId = "LiquidAI/LFM2.5-2.6B",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-2.6B"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 5394427456,
            .defaultCLICommands = C1,
            .companionModelIDs = {"text-chat-lfm25-2.6b-dspark"},
            .apiProfile = Profile::lfm2({Modality::text}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::bf16,
                         std::nullopt, {chat}, Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("LFM2.5 2.6B BF16 + RIzori",
                        "Runs the BF16 LFM2.5 2.6B checkpoint with its RIzori drafter through the native "
                        "LFM2 runtime.",
                        16, 24, true),
        },
        {
            .id = "vision-chat-lfm25-3b-8bit",
            .category = Category::visionChat,
            .hubFallback = hub("LiquidAI/LFM2.5-VL-3B-MLX-8bit", unpinnedCommit, L4),
            .upstreamRepoId = "LiquidAI/LFM2.5-VL-3B-MLX-8bit",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-VL-3B-MLX-8bit"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 3736739700,
            .defaultCLICommands = C1,
            .apiProfile = Profile::lfm2({Modality::text, Modality::image}, 32768, {}),
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::int8, quantization(8, 64, "mlx-affine"), {chat, vision},
                                         Presets::rootText(), Upstream::specPinned()),
            .capability =
                display("LFM2.5-VL 3B 8-bit",
                        "Runs the 8-bit MLX LFM2.5-VL 3B vision-language checkpoint through the native "
                        "LFM2 runtime.",
                        8, 16, true),
        },
        {
            .id = "vision-chat-lfm25-3b-bf16",
            .category = Category::visionChat,
            .hubFallback = hub("LiquidAI/LFM2.5-VL-3B-MLX-bf16", unpinnedCommit, L4),
            .upstreamRepoId = "LiquidAI/LFM2.5-VL-3B-MLX-bf16",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-VL-3B-MLX-bf16"),
            .validationKind = Kind::lfm2,
            .estimatedDownloadBytes = 6265059519,
            .defaultCLICommands = C1,
            .companionModelIDs = {"vision-chat-lfm25-3b-dspark"},
            .apiProfile = Profile::lfm2({Modality::text, Modality::image}, 32768, {}),
            .manifestTemplate =
                manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard, Precision::bf16,
                         std::nullopt, {chat, vision}, Presets::rootText(), Upstream::specPinned()),
            .capability = display("LFM2.5-VL 3B BF16",
                                  "Runs the BF16 MLX LFM2.5-VL 3B vision-language checkpoint with its RIzori "
                                  "drafter through the native LFM2 runtime.",
                                  16, 24, true),
        },
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& chatSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildChatSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
