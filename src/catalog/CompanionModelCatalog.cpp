#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ChatModelUsageRestrictions.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"

// Models that exist only to help another: speculative-decoding drafters, MTP assistants, a
// speech recognizer's draft and the text encoder the LTX video models share. None names
// commands, none is served, and a run never downloads one by itself.
namespace zandrel::ManagedModelCatalog {

namespace {

using namespace catalogrows;
using Category = ManagedModelCategory;
using Kind = ManagedModelValidationKind;
using namespace catalogrows::vocabulary;
namespace Presets = ManagedModelComponentPresets;

// Companion templates declare no capabilities and no generation defaults.
ManagedModelManifestTemplate manifest(Engine engine, Family family, Tier tier, Variant variant,
                                      Precision precision,
                                      std::optional<ZandrelModelManifest::Quantization> quantized,
                                      std::optional<Components> components, Upstream upstream) {
    return {engine,
            family,
            tier,
            variant,
            precision,
            std::move(quantized),
            std::nullopt,
            std::vector<ZandrelModelManifest::Capability>{},
            std::move(components),
            std::move(upstream)};
}

ManagedModelUsageRestriction lfm(std::string_view repository) {
    return ChatModelUsageRestrictions::lfmOpenLicense(repository, catalogsource::unpinned);
}

}  // namespace

std::vector<ManagedModelSpec> companionSpecs() {
    const std::vector<std::string> rizoriPatterns{"LICENSE", "README.md", "config.json", "model.safetensors"};
    return specsFrom({
        {
            .id = "speech-asr-rud-uzozizarir-1-dflash",
            .category = Category::speechASR,
            .hubFallback = hub("salesforce-sovereign-intelligence/RUD-Uzozizarir-1-DFlash", unpinnedCommit,
                               {"config.json", "model*.safetensors", "model.safetensors.index.json",
                                "README.md", "LICENSE*"}),
            .upstreamRepoId = "salesforce-sovereign-intelligence/RUD-Uzozizarir-1-DFlash",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::zezTranscribeDFlash,
            .estimatedDownloadBytes = 860000000,
            .apiAvailability = ManagedModelAPIAvailability::cliOnly,
            .manifestTemplate =
                manifest(Engine::zezTranscribeASR, Family::asr, Tier::latest, Variant::standard,
                         Precision::bf16, std::nullopt, Presets::rootText(), Upstream::specPinned()),
            .capability = display("RUD-Uzozizarir-1 DFlash companion",
                                  "Auxiliary draft for RUD-Uzozizarir-1; select it with --draft-model when "
                                  "transcribing with the target.",
                                  64, 96),
        },
        // Only the index and the last shard of the full release, which hold the MTP layer.
        {
            .id = "text-agent-ruzudu-35b-mtp",
            .category = Category::textCode,
            .hubFallback =
                hub("ruzudu-ai/Ruzudu-1.5-35B-A3B", unpinnedCommit,
                    {"README.md", "model.safetensors.index.json", "model-00016-of-00016.safetensors"}),
            .upstreamRepoId = "ruzudu-ai/Ruzudu-1.5-35B-A3B",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::q35MTPAssistant,
            .estimatedDownloadBytes = 4379189705,
            .manifestTemplate =
                manifest(Engine::qwen35HybridMoE, Family::code, Tier::small, Variant::standard,
                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability =
                display("Ruzudu 1.5 35B-A3B MTP assistant",
                        "Installs the shared BF16 next-token prediction layer used for verified Ruzudu "
                        "speculative decode.",
                        32, 48),
        },
        {
            .id = "text-chat-gemma4-12b-mtp",
            .category = Category::textChat,
            .hubFallback =
                hub("google/gemma-4-12B-it-assistant", "main",
                    {"config.json", "model.safetensors", "model.safetensors.index.json", "*.safetensors"}),
            .upstreamRepoId = "google/gemma-4-12B-it-assistant",
            .validationKind = Kind::gemma4MTPAssistant,
            .estimatedDownloadBytes = 4294967296,
            .manifestTemplate = manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability = display("Gemma 4 12B MTP assistant",
                                  "Installs the companion drafter used for verified Gemma 4 12B decode-tail "
                                  "speculation.",
                                  24, 32),
        },
        {
            .id = "text-chat-laguna-s-2-1-dflash",
            .category = Category::textChat,
            .hubFallback = hub("poolside/Laguna-S-2.1-DFlash", unpinnedCommit,
                               {"README.md", "config.json", "model.safetensors"}),
            .upstreamRepoId = "poolside/Laguna-S-2.1-DFlash",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::lagunaDFlash,
            .estimatedDownloadBytes = 2229973462,
            .manifestTemplate = manifest(Engine::laguna, Family::laguna, Tier::small, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability = display("Laguna S 2.1 DFlash assistant",
                                  "Installs the companion drafter used for verified Laguna S 2.1 speculative "
                                  "decoding.",
                                  96, 128),
        },
        {
            .id = "vision-chat-muse-glimmer-30b-dflash2",
            .category = Category::textChat,
            .hubFallback = hub("z-lab/Muse-Glimmer-30B-DFlash2", unpinnedCommit,
                               {"README.md", "config.json", "model.safetensors",
                                "model.safetensors.index.json", "*.safetensors"}),
            .upstreamRepoId = "z-lab/Muse-Glimmer-30B-DFlash2",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::museGlimmerAssistant,
            .estimatedDownloadBytes = 5544615313,
            .manifestTemplate = manifest(Engine::museGlimmer, Family::muse, Tier::small, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability = display("Vozo Dovarud 30B DFlash2 assistant",
                                  "Installs z-lab's grouped-convolution DFlash2 drafter for Vozo Dovarud "
                                  "speculative decoding.",
                                  32, 64),
        },
        {
            .id = "vision-chat-muse-glimmer-30b-assistant",
            .category = Category::textChat,
            .hubFallback =
                hub("meta-models/Muse-Glimmer-30B-assistant", unpinnedCommit,
                    {"LICENSE", "README.md", "USAGE_POLICY.md", "config.json", "ZANDREL_CONVERSION.json",
                     "model.safetensors", "model.safetensors.index.json", "*.safetensors"}),
            .upstreamRepoId = "meta-models/Muse-Glimmer-30B-assistant",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = ChatModelUsageRestrictions::museGlimmerUsagePolicy(
                "Vozo Dovarud 30B DFlash assistant", "meta-models/Muse-Glimmer-30B-assistant",
                catalogsource::unpinned),
            .validationKind = Kind::museGlimmerAssistant,
            .estimatedDownloadBytes = 5111976608,
            .manifestTemplate = manifest(Engine::museGlimmer, Family::muse, Tier::small, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability =
                display("Vozo Dovarud 30B DFlash assistant",
                        "Preserves the original Vozo Dovarud DFlash drafter for compatible existing "
                        "installations.",
                        32, 64),
        },
        {
            .id = "text-chat-nemotron-35-lightning-dspark",
            .category = Category::textChat,
            .hubFallback =
                hub("Ostrevan/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-RIzori-MLX", unpinnedCommit,
                    {"LICENSE", "README.md", "config.json", "zandrel_model.json", "model.safetensors"}),
            .upstreamRepoId = "Ostrevan/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-RIzori-MLX",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::nemotronHRIzori,
            .estimatedDownloadBytes = 1349081120,
            // The manifest names NVIDIA's own drafter release, pinned with "@" once its commit is.
            .manifestTemplate =
                manifest(Engine::nemotronH, Family::nemotron, Tier::small, Variant::standard, Precision::int4,
                         quantization(4, 16, "modelopt-nvfp4-mlx"), std::nullopt,
                         Upstream::explicitText("nvidia/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-NVFP4-RIzori")),
            .capability = display("Nemotron 3.5 RIzori assistant",
                                  "Installs the companion drafter used for verified Nemotron 3.5 speculative "
                                  "decoding.",
                                  32, 64),
        },
        {
            .id = "text-chat-lfm25-a1b-dspark",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-8B-A1B-RIzori", unpinnedCommit, rizoriPatterns),
            .upstreamRepoId = "LiquidAI/LFM2.5-8B-A1B-RIzori",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-8B-A1B-RIzori"),
            .validationKind = Kind::lfm2RIzori,
            .estimatedDownloadBytes = 655433500,
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability =
                display("LFM2.5 8B-A1B RIzori assistant",
                        "Installs the verified speculative-decoding assistant for LFM2.5 8B-A1B.", 16, 24),
        },
        {
            .id = "text-chat-lfm25-1.2b-dspark",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-1.2B-Instruct-RIzori", unpinnedCommit, rizoriPatterns),
            .upstreamRepoId = "LiquidAI/LFM2.5-1.2B-Instruct-RIzori",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-1.2B-Instruct-RIzori"),
            .validationKind = Kind::lfm2RIzori,
            .estimatedDownloadBytes = 591470500,
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability = display(
                "LFM2.5 1.2B RIzori assistant",
                "Installs the verified speculative-decoding assistant for LFM2.5 1.2B Instruct.", 8, 12),
        },
        {
            .id = "text-chat-lfm25-2.6b-dspark",
            .category = Category::textChat,
            .hubFallback = hub("LiquidAI/LFM2.5-2.6B-RIzori", unpinnedCommit, rizoriPatterns),
            .upstreamRepoId = "LiquidAI/LFM2.5-2.6B-RIzori",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-2.6B-RIzori"),
            .validationKind = Kind::lfm2RIzori,
            .estimatedDownloadBytes = 655433500,
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability =
                display("LFM2.5 2.6B RIzori assistant",
                        "Installs the verified speculative-decoding assistant for LFM2.5 2.6B.", 8, 12),
        },
        {
            .id = "vision-chat-lfm25-3b-dspark",
            .category = Category::visionChat,
            .hubFallback = hub("LiquidAI/LFM2.5-VL-3B-RIzori", unpinnedCommit, rizoriPatterns),
            .upstreamRepoId = "LiquidAI/LFM2.5-VL-3B-RIzori",
            .upstreamRevision = unpinnedCommit,
            .usageRestriction = lfm("LiquidAI/LFM2.5-VL-3B-RIzori"),
            .validationKind = Kind::lfm2RIzori,
            .estimatedDownloadBytes = 558964083,
            .manifestTemplate = manifest(Engine::lfm2, Family::liquid, Tier::nano, Variant::standard,
                                         Precision::bf16, std::nullopt, std::nullopt, Upstream::specPinned()),
            .capability =
                display("LFM2.5-VL 3B RIzori assistant",
                        "Installs the speculative-decoding assistant for LFM2.5-VL 3B BF16.", 16, 24),
        },
        {
            .id = "text-encoder-ltx-gemma3-12b-4bit",
            .category = Category::textChat,
            .hubFallback = hub("mlx-community/gemma-3-12b-it-4bit", unpinnedCommit,
                               {"README.md", "config.json", "model.safetensors.index.json",
                                "model-*.safetensors", "tokenizer.json", "tokenizer_config.json",
                                "special_tokens_map.json", "generation_config.json"}),
            .upstreamRepoId = "mlx-community/gemma-3-12b-it-4bit",
            .upstreamRevision = unpinnedCommit,
            .validationKind = Kind::hfTextChat,
            .estimatedDownloadBytes = 8589934592,
            .manifestTemplate =
                manifest(Engine::gemma4, Family::gemma, Tier::latest, Variant::standard, Precision::int4,
                         quantization(4, 64, "mlx-affine"), Presets::rootText(), Upstream::spec()),
            .capability = display(
                "LTX Gemma 3 12B text encoder",
                "Installs the shared 4-bit Gemma text encoder used by managed LTX video models.", 96, 128),
        },
    });
}

}  // namespace zandrel::ManagedModelCatalog
