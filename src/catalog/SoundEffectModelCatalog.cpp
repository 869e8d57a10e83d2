#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogsource::personalRepository;
using catalogsource::PinnedCommit;
using mediarows::defaults;
using mediarows::modelRestriction;
using mediarows::mounted;
using mediarows::pinnedHub;
using mediarows::term;
using namespace catalogrows::vocabulary;

constexpr PinnedCommit wooshModelsCommit = std::nullopt;
constexpr PinnedCommit mmaudioSafetensorsCommit = std::nullopt;
constexpr PinnedCommit mmaudioCodeCommit = std::nullopt;
constexpr PinnedCommit robertaLargeCommit = std::nullopt;
constexpr PinnedCommit dfnClipCommit = std::nullopt;
constexpr PinnedCommit bigVGANCommit = std::nullopt;

constexpr const char* wooshModelsRepository = "RUvavuzeZirede/woosh-models";
// The Woosh weights are a re-publication of Sony Research's release at this tag; the tag is part
// of the repository text, so manifests write it even though they record the repository alone.
constexpr const char* wooshUpstreamRepository = "SonyResearch/Woosh@v1.0.0";
constexpr const char* wooshUpstreamRevision = "v1.0.0";

std::string mmaudioSafetensorsRepository() {
    return personalRepository("MMAudio_safetensors");
}

std::string mmaudioWeightsLicenseURL() {
    return std::string(catalogsource::codeHost) + "/" + personalRepository("MMAudio") +
           "#pre-trained-weights";
}

HubFallbackConfig robertaTokenizerSource() {
    return pinnedHub("FacebookAI/roberta-large", robertaLargeCommit,
                     {"config.json", "tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
                      "vocab.json", "merges.txt"});
}

const ManagedModelUsageRestriction& wooshUsageRestriction() {
    static const ManagedModelUsageRestriction restriction =
        modelRestriction("Woosh model weights are licensed CC BY-NC 4.0 for non-commercial use.",
                         "CC BY-NC 4.0", wooshModelsRepository, wooshModelsCommit,
                         std::string(catalogsource::codeHost) + "/SonyResearch/Woosh/blob/v1.0.0/LICENSE");
    return restriction;
}

const ManagedModelUsageRestriction& wooshSynchformerUsageRestriction() {
    static const ManagedModelUsageRestriction restriction = modelRestriction(
        "The MMAudio Synchformer checkpoint used by Woosh is licensed CC BY-NC 4.0 for non-commercial "
        "use.",
        "CC BY-NC 4.0", mmaudioSafetensorsRepository(), mmaudioSafetensorsCommit, mmaudioWeightsLicenseURL(),
        "synchformer");
    return restriction;
}

const ManagedModelUsageRestriction& mmaudioUsageRestriction() {
    static const ManagedModelUsageRestriction restriction{
        "MMAudio combines non-commercial checkpoint terms with an Apple research-only visual encoder; each "
        "component's "
        "terms apply independently.",
        {term("MMAudio checkpoints", "CC BY-NC 4.0",
              "Published MMAudio checkpoints are limited to non-commercial use.",
              mmaudioSafetensorsRepository(), mmaudioSafetensorsCommit, mmaudioWeightsLicenseURL()),
         term("Apple DFN5B CLIP visual encoder", "Apple Machine Learning Research Model License Agreement",
              "Apple licenses this component exclusively for non-commercial scientific research and academic "
              "development.",
              "apple/DFN5B-CLIP-ViT-H-14-378", dfnClipCommit,
              std::string(catalogsource::hubWebAddress) +
                  "/apple/DFN5B-CLIP-ViT-H-14-378/blob/main/LICENSE")}};
    return restriction;
}

ManagedModelManifestTemplate sfxManifest(Engine engine, Tier tier, Variant variant, Precision precision,
                                         std::optional<ZandrelModelManifest::Defaults> steps,
                                         std::vector<Capability> supports,
                                         std::optional<Components> components) {
    return {.engine = engine,
            .family = ZandrelModelManifest::Family::sfx,
            .tier = tier,
            .variant = variant,
            .precision = precision,
            .defaults = std::move(steps),
            .supports = std::move(supports),
            .components = std::move(components),
            .upstream = Upstream::spec()};
}

// A Woosh generator: its checkpoint folder, the shared autoencoder and a text conditioner whose
// tokenizer is mounted inside it.
ManagedModelSpec::Fields wooshGenerator(std::string id, const std::string& modelFolder,
                                        const std::string& conditioner, std::int64_t bytes, Variant variant,
                                        ZandrelModelManifest::Defaults steps, Capability capability,
                                        std::vector<std::string> commands,
                                        ManagedModelCapabilityMetadata metadata) {
    const std::string weights = "checkpoints/" + modelFolder;
    const std::string textConditioner = "checkpoints/" + conditioner;
    return {.id = std::move(id),
            .category = ManagedModelCategory::sfx,
            .installShape = ManagedModelInstallShape::structuredRoot(),
            .hubFallback =
                pinnedHub(wooshModelsRepository, wooshModelsCommit,
                          {"README.md", weights + "/*", "checkpoints/Woosh-AE/*", textConditioner + "/*"}),
            .mountedHubFallbacks = {mounted(textConditioner + "/tokenizer", robertaTokenizerSource())},
            .upstreamRepoId = wooshUpstreamRepository,
            .upstreamRevision = wooshUpstreamRevision,
            .usageRestriction = wooshUsageRestriction(),
            .validationKind = Validation::woosh,
            .estimatedDownloadBytes = bytes,
            .defaultCLICommands = std::move(commands),
            .manifestTemplate =
                sfxManifest(Engine::woosh, Tier::latest, variant, Precision::fp32, steps, {capability},
                            Components{.tokenizer = Ref::local(textConditioner + "/tokenizer"),
                                       .textEncoder = Ref::local(textConditioner),
                                       .transformer = Ref::local(weights),
                                       .vae = Ref::local("checkpoints/Woosh-AE")}),
            .capability = std::move(metadata)};
}

std::vector<ManagedModelSpec> buildSoundEffectSpecs() {
    return catalogrows::specsFrom({
        wooshGenerator(
            "sfx-woosh-dflow", "Woosh-DFlow", "TextConditionerA", 5368709120, Variant::distilled,
            defaults(4, 4.5), Capability::soundEffectGeneration, {"sfx generate"},
            display("Woosh DFlow",
                    "Generates Foley and sound effects from text prompts with Sony Research Woosh.", 16, 32)),
        wooshGenerator(
            "sfx-woosh-flow", "Woosh-Flow", "TextConditionerA", 5368709120, Variant::standard,
            defaults(32, 4.5), Capability::soundEffectGeneration, {"sfx generate"},
            display("Woosh Flow",
                    "Generates Foley and sound effects from text prompts with Sony Research Woosh's "
                    "original Flow model.",
                    16, 32)),
        {.id = "sfx-woosh-clap",
         .category = ManagedModelCategory::sfx,
         .installShape = ManagedModelInstallShape::structuredRoot(),
         .hubFallback =
             pinnedHub(wooshModelsRepository, wooshModelsCommit, {"README.md", "checkpoints/Woosh-CLAP/*"}),
         .mountedHubFallbacks = {mounted("checkpoints/Woosh-CLAP/tokenizer", robertaTokenizerSource())},
         .upstreamRepoId = wooshUpstreamRepository,
         .upstreamRevision = wooshUpstreamRevision,
         .usageRestriction = wooshUsageRestriction(),
         .validationKind = Validation::wooshClap,
         .estimatedDownloadBytes = 2147483648,
         .defaultCLICommands = {"sfx clap score"},
         .manifestTemplate =
             sfxManifest(Engine::woosh, Tier::latest, Variant::standard, Precision::fp32, std::nullopt,
                         {Capability::soundEffectEmbedding},
                         Components{.tokenizer = Ref::local("checkpoints/Woosh-CLAP/tokenizer"),
                                    .textEncoder = Ref::local("checkpoints/Woosh-CLAP")}),
         .capability =
             display("Woosh CLAP",
                     "Embeds and scores sound effects against text with Sony Research Woosh-CLAP.", 16, 32)},
        {.id = "sfx-woosh-synchformer",
         .category = ManagedModelCategory::sfx,
         .installShape = ManagedModelInstallShape::structuredRoot(),
         .hubFallback = pinnedHub(mmaudioSafetensorsRepository(), mmaudioSafetensorsCommit,
                                  {"mmaudio_synchformer_fp16.safetensors"}),
         .upstreamRepoId = mmaudioSafetensorsRepository(),
         .upstreamRevision = catalogsource::revision(mmaudioSafetensorsCommit),
         .usageRestriction = wooshSynchformerUsageRestriction(),
         .validationKind = Validation::wooshSynchformer,
         .estimatedDownloadBytes = 498073600,
         .defaultCLICommands = {"sfx video generate"},
         .manifestTemplate = sfxManifest(Engine::woosh, Tier::latest, Variant::standard, Precision::fp16,
                                         std::nullopt, {Capability::videoToAudioGeneration}, std::nullopt),
         .capability = display(
             "Woosh Synchformer",
             "Extracts video synchronization features for Sony Research Woosh V2A generation.", 16, 32)},
        wooshGenerator(
            "sfx-woosh-vflow-8s", "Woosh-VFlow-8s", "TextConditionerV", 6442450944, Variant::standard,
            defaults(32, 4.5), Capability::videoToAudioGeneration, {"sfx video generate"},
            display("Woosh VFlow 8s",
                    "Generates 8-second sound effects from video with Sony Research Woosh VFlow.", 32, 64)),
        wooshGenerator(
            "sfx-woosh-dvflow-8s", "Woosh-DVFlow-8s", "TextConditionerV", 6442450944, Variant::distilled,
            defaults(4, 3.0), Capability::videoToAudioGeneration, {"sfx video generate"},
            display("Woosh DVFlow 8s",
                    "Generates 8-second sound effects from video with Sony Research Woosh distilled VFlow.",
                    32, 64)),
        {.id = "sfx-mmaudio-large-44k-v2",
         .category = ManagedModelCategory::sfx,
         .installShape = ManagedModelInstallShape::structuredRoot(),
         .hubFallback =
             pinnedHub(mmaudioSafetensorsRepository(), mmaudioSafetensorsCommit,
                       {"README.md", "mmaudio_large_44k_v2_fp16.safetensors",
                        "apple_DFN5B-CLIP-ViT-H-14-384_fp16.safetensors",
                        "mmaudio_synchformer_fp16.safetensors", "mmaudio_vae_44k_fp16.safetensors"}),
         .mountedHubFallbacks =
             {mounted("clip", pinnedHub("apple/DFN5B-CLIP-ViT-H-14-378", dfnClipCommit,
                                        {"LICENSE", "open_clip_config.json", "tokenizer.json",
                                         "tokenizer_config.json", "special_tokens_map.json", "vocab.json",
                                         "merges.txt"})),
              mounted("bigvgan", pinnedHub("nvidia/bigvgan_v2_44khz_128band_512x", bigVGANCommit,
                                           {"LICENSE", "config.json", "bigvgan_generator.pt"}))},
         // The project's code repository, pinned in the text itself.
         .upstreamRepoId =
             personalRepository("MMAudio") + "@" + catalogsource::revisionText(mmaudioCodeCommit),
         .upstreamRevision = catalogsource::revision(mmaudioCodeCommit),
         .usageRestriction = mmaudioUsageRestriction(),
         .validationKind = Validation::mmaudio,
         .estimatedDownloadBytes = 5700000000,
         .defaultCLICommands = {"sfx generate", "sfx video generate"},
         .manifestTemplate = sfxManifest(
             Engine::mmaudio, Tier::max, Variant::standard, Precision::fp16, defaults(25, 4.5),
             {Capability::soundEffectGeneration, Capability::videoToAudioGeneration}, std::nullopt),
         .capability =
             display("MMAudio large 44.1 kHz v2",
                     "Generates 44.1 kHz sound effects from text or synchronized video with native MMAudio.",
                     32, 64)},
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& soundEffectSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildSoundEffectSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
