#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogsource::PinnedCommit;
using mediarows::defaults;
using mediarows::hubLicense;
using mediarows::modelRestriction;
using mediarows::mounted;
using mediarows::pinnedHub;
using mediarows::term;
using namespace catalogrows::vocabulary;
using Normalization = ManagedModelNormalizationKind;
using Shape = ManagedModelInstallShape;

constexpr auto music = ManagedModelCategory::music;

constexpr PinnedCommit yue2VAELegacyCommit = std::nullopt;
constexpr PinnedCommit sheetSage2Commit = std::nullopt;
constexpr PinnedCommit mert2Commit = std::nullopt;
constexpr PinnedCommit yue2Commit = std::nullopt;
constexpr PinnedCommit yue2VAECommit = std::nullopt;
// The code repository whose model licence the YuE2 weights point to.
constexpr PinnedCommit yueCodeCommit = std::nullopt;
// One state of the shared ACE-Step 1.5 repository serves every ACE-Step row.
constexpr PinnedCommit aceStep15Commit = std::nullopt;
constexpr PinnedCommit aceStepXLBaseCommit = std::nullopt;
constexpr PinnedCommit aceStepXLSFTCommit = std::nullopt;
constexpr PinnedCommit aceStepXLTurboCommit = std::nullopt;
constexpr PinnedCommit aceStepLM4BCommit = std::nullopt;
constexpr PinnedCommit miniMaxMusic3Commit = std::nullopt;
constexpr PinnedCommit magentaRealtime2Commit = std::nullopt;
constexpr PinnedCommit muScriptorSmallCommit = std::nullopt;
constexpr PinnedCommit muScriptorMediumCommit = std::nullopt;
constexpr PinnedCommit muScriptorLargeCommit = std::nullopt;
constexpr PinnedCommit roFormerCommit = std::nullopt;

constexpr const char* aceStep15Repository = "ACE-Step/Ace-Step1.5";
constexpr const char* roFormerRepository = "RUvavuzeZirede/roformer-models";

ManagedModelManifestTemplate musicManifest(Engine engine, Tier tier, Variant variant, Precision precision,
                                           std::optional<ZandrelModelManifest::Defaults> steps,
                                           std::vector<Capability> supports, Upstream upstream) {
    return {.engine = engine,
            .family = ZandrelModelManifest::Family::music,
            .tier = tier,
            .variant = variant,
            .precision = precision,
            .defaults = std::move(steps),
            .supports = std::move(supports),
            .upstream = std::move(upstream)};
}

// The DiT checkpoints of the XL stacks; `modellingFile` is the one Python file naming the network.
std::vector<std::string> aceStepXLPatterns(std::string modellingFile) {
    return {"apg_guidance.py",
            "config.json",
            "configuration_acestep_v15.py",
            "model*.safetensors",
            "model.safetensors.index.json",
            std::move(modellingFile),
            "silence_latent.pt"};
}

std::vector<std::string> aceStepXLTurboPatterns() {
    return {"config.json",
            "configuration_acestep_v15.py",
            "model*.safetensors",
            "model.safetensors.index.json",
            "modeling_acestep_v15_xl_turbo.py",
            "silence_latent.pt"};
}

std::vector<std::string> aceStepLM4BPatterns() {
    return {"*.json", "*.safetensors", "*.jinja", "merges.txt", "vocab.json"};
}

// The XL rows take the text encoder and autoencoder from the shared repository and their DiT
// (and planner) from mounted sources.
std::vector<std::string> aceStepSharedPatterns() {
    return {"Qwen3-Embedding-0.6B/*", "vae/*"};
}

// A download fetches exactly the files a complete folder must hold.
std::vector<std::string> magentaPatterns(const std::string& model) { return ModelFolderLayouts::ondrava2Files(model); }

std::vector<std::string> roFormerPatterns(const std::string& subPath) {
    return {"LICENSE", "README.md", subPath + "/config.yaml", subPath + "/model.safetensors"};
}

std::string yueModelLicenseURL() {
    return std::string(catalogsource::codeHost) + "/multimodal-art-projection/YuE/blob/" +
           catalogsource::revisionText(yueCodeCommit) + "/MODEL_LICENSE";
}

ManagedModelUsageRestriction muScriptorRestriction(const std::string& repository, PinnedCommit commit) {
    return modelRestriction(
        "MuScriptor weights are licensed CC BY-NC 4.0 for non-commercial use.", "CC BY-NC 4.0", repository,
        commit, std::string(catalogsource::creativeCommonsHost) + "/licenses/by-nc/4.0/legalcode.en");
}

// The compound provenance of a stack made of two repositories.
std::optional<std::string> joinedRevision(PinnedCommit first, PinnedCommit second) {
    if (!first || !second) {
        return std::nullopt;
    }
    return std::string(*first) + "+" + std::string(*second);
}

ManagedModelSpec::Fields aceStepXLRow(std::string id, std::string ditFolder, PinnedCommit ditCommit,
                                      std::vector<std::string> ditPatterns, std::int64_t bytes, Tier tier,
                                      Variant variant, ZandrelModelManifest::Defaults steps,
                                      ManagedModelCapabilityMetadata capability) {
    const std::string ditRepository = "ACE-Step/" + ditFolder;
    return {.id = std::move(id),
            .category = music,
            .installShape = Shape::structuredRoot(),
            .hubFallback = pinnedHub(aceStep15Repository, aceStep15Commit, aceStepSharedPatterns()),
            .mountedHubFallbacks = {mounted(ditFolder,
                                            pinnedHub(ditRepository, ditCommit, std::move(ditPatterns)))},
            .upstreamRepoId = ditRepository,
            .upstreamRevision = catalogsource::revision(ditCommit),
            .validationKind = Validation::aceStep,
            .normalizationKind = Normalization::musicACEStep,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = bytes,
            .defaultCLICommands = {"music generate", "music analyze", "music train-adapter", "music serve"},
            .manifestTemplate =
                musicManifest(Engine::aceStep, tier, variant, Precision::bf16, steps,
                              {Capability::musicGeneration}, Upstream::explicitText(ditRepository)),
            .capability = std::move(capability)};
}

ManagedModelSpec::Fields muScriptorRow(std::string id, const std::string& repository, PinnedCommit commit,
                                       std::int64_t bytes, Tier tier,
                                       ManagedModelCapabilityMetadata capability) {
    return {
        .id = std::move(id),
        .category = music,
        .installShape = Shape::directoryRoot(),
        .hubFallback =
            pinnedHub(repository, commit, {"LICENSE*", "README.md", "config.json", "model.safetensors"}),
        .upstreamRepoId = repository,
        .upstreamRevision = catalogsource::revision(commit),
        .usageRestriction = muScriptorRestriction(repository, commit),
        .validationKind = Validation::muScriptor,
        .estimatedDownloadBytes = bytes,
        .defaultCLICommands = {"music transcribe"},
        .manifestTemplate = musicManifest(Engine::muScriptor, tier, Variant::standard, Precision::fp32,
                                          std::nullopt, {Capability::musicTranscription}, Upstream::spec()),
        .capability = std::move(capability)};
}

ManagedModelSpec::Fields roFormerRow(std::string id, const std::string& subPath, std::int64_t bytes,
                                     ManagedModelCapabilityMetadata capability) {
    return {.id = std::move(id),
            .category = music,
            .installShape = Shape::directoryRoot(),
            .hubFallback = pinnedHub(roFormerRepository, roFormerCommit, roFormerPatterns(subPath)),
            .upstreamRepoId = roFormerRepository,
            .upstreamRevision = catalogsource::revision(roFormerCommit),
            .validationKind = Validation::roFormer,
            .runtimeAutoDownloadAllowed = true,
            .estimatedDownloadBytes = bytes,
            .defaultCLICommands = {"music separate"},
            .manifestTemplate =
                musicManifest(Engine::roFormer, Tier::small, Variant::standard, Precision::fp32, std::nullopt,
                              {Capability::musicSeparation}, Upstream::specPinned()),
            .capability = std::move(capability)};
}

ManagedModelSpec::Fields magentaRow(std::string id, const std::string& model, std::int64_t bytes, Tier tier,
                                    ManagedModelCapabilityMetadata capability) {
    return {
        .id = std::move(id),
        .category = music,
        .installShape = Shape::structuredRoot(),
        .hubFallback = pinnedHub("google/magenta-realtime-2", magentaRealtime2Commit, magentaPatterns(model)),
        .upstreamRepoId = "google/magenta-realtime-2",
        .upstreamRevision = catalogsource::revision(magentaRealtime2Commit),
        .validationKind = Validation::ondrava2,
        .runtimeAutoDownloadAllowed = true,
        .estimatedDownloadBytes = bytes,
        .defaultCLICommands = {"music generate", "music realtime"},
        .manifestTemplate =
            musicManifest(Engine::ondrava2, tier, Variant::standard, Precision::unknown, defaults(100, 3.0),
                          {Capability::musicGeneration}, Upstream::specPinned()),
        .capability = std::move(capability)};
}

const std::vector<std::string> aceStepPlannerCommands{"music generate", "music analyze", "music serve"};

std::vector<ManagedModelSpec> buildMusicSpecs() {
    return catalogrows::specsFrom({
        {.id = "music-yue2-vae-legacy",
         .category = music,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             "m-a-p/YuE2-Vae-legacy", yue2VAELegacyCommit,
             {"config.json", "model.safetensors", "LICENSE", "THIRD_PARTY_NOTICES.md", "licenses/*.txt"}),
         .upstreamRepoId = "m-a-p/YuE2-Vae-legacy",
         .upstreamRevision = catalogsource::revision(yue2VAELegacyCommit),
         .usageRestriction =
             ManagedModelUsageRestriction{
                 "YuE2 benchmark decoder weights use CC BY-NC 4.0.",
                 {term("YuE2 legacy VAE weights", "CC BY-NC 4.0",
                       "Attribution and noncommercial use are required by the pinned weight license.",
                       "m-a-p/YuE2-Vae-legacy", yue2VAELegacyCommit,
                       hubLicense("m-a-p/YuE2-Vae-legacy", yue2VAELegacyCommit, "LICENSE"))}},
         .validationKind = Validation::yue2VAE,
         .estimatedDownloadBytes = 1100000000,
         .defaultCLICommands = {"music yue2 decode"},
         .manifestTemplate = musicManifest(Engine::yue2, Tier::latest, Variant::standard, Precision::fp32,
                                           std::nullopt, {}, Upstream::specPinned()),
         .capability =
             display("YuE2 benchmark decoder",
                     "Decoder-only companion for replaying saved YuE2 latents with the upstream benchmark "
                     "VAE.",
                     8, 16)},
        {.id = "music-sheetsage2",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub("m-a-p/SheetSage2", sheetSage2Commit,
                                  {"config.json", "model.safetensors", "LICENSE", "THIRD_PARTY_NOTICES.md"}),
         .mountedHubFallbacks = {mounted(
             "mert2", pinnedHub("m-a-p/MERT-v2-FullSong", mert2Commit,
                                {"config.json", "model.safetensors", "LICENSE", "THIRD_PARTY_NOTICES.md"}))},
         .upstreamRepoId = "m-a-p/SheetSage2",
         .upstreamRevision = catalogsource::revision(sheetSage2Commit),
         .usageRestriction =
             ManagedModelUsageRestriction{
                 "SheetSage2 and MERT2 weights use CC BY-NC 4.0.",
                 {term("SheetSage2 and MERT2 weights", "CC BY-NC 4.0",
                       "Attribution and noncommercial use are required.", "m-a-p/SheetSage2",
                       sheetSage2Commit, hubLicense("m-a-p/SheetSage2", sheetSage2Commit, "LICENSE"))}},
         .validationKind = Validation::sheetSage2,
         .estimatedDownloadBytes = 2759000000,
         .defaultCLICommands = {"music yue2 transcribe"},
         .manifestTemplate =
             musicManifest(Engine::sheetSage2, Tier::latest, Variant::standard, Precision::fp32, std::nullopt,
                           {Capability::musicTranscription}, Upstream::specPinned()),
         .capability =
             display("SheetSage2",
                     "Experimental native MERT2 and BART audio-to-score transcription. Released-weight "
                     "comparisons and bounded transcription checks passed on an M5 Max; broader recording "
                     "accuracy remains unqualified.",
                     16, 24)},
        {.id = "music-yue2",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub(
             "m-a-p/YuE2-3B", yue2Commit,
             {"LICENSE", "THIRD_PARTY_NOTICES.md", "licenses/*.txt", "config.json", "model.safetensors",
              "qwen.tiktoken", "yue2_generation_config.json", "weights_manifest.json"}),
         .mountedHubFallbacks = {mounted(
             "vae", pinnedHub("m-a-p/YuE2-Vae", yue2VAECommit,
                              {"LICENSE", "THIRD_PARTY_NOTICES.md", "licenses/*.txt", "config.json",
                               "model.safetensors", "weights_manifest.json"}))},
         .upstreamRepoId = "m-a-p/YuE2-3B",
         .upstreamRevision = catalogsource::revision(yue2Commit),
         .usageRestriction =
             ManagedModelUsageRestriction{"YuE2 weights use CC BY-NC 4.0 with additional individual creator "
                                          "permissions published upstream; "
                                          "company commercial use needs separate authorization.",
                                          {term("YuE2-3B weights", "CC BY-NC 4.0",
                                                "The base weight license requires attribution and "
                                                "noncommercial use; upstream separately permits "
                                                "individual creator output monetization.",
                                                "m-a-p/YuE2-3B", yue2Commit, yueModelLicenseURL()),
                                           term("YuE2 VAE weights", "CC BY-NC 4.0",
                                                "The base weight license requires attribution and "
                                                "noncommercial use; upstream separately permits "
                                                "individual creator output monetization.",
                                                "m-a-p/YuE2-Vae", yue2VAECommit, yueModelLicenseURL())}},
         .validationKind = Validation::yue2,
         .estimatedDownloadBytes = 7795000000,
         .defaultCLICommands = {"music generate", "music yue2 decode"},
         .manifestTemplate =
             musicManifest(Engine::yue2, Tier::latest, Variant::standard, Precision::bf16, defaults(32, 1.0),
                           {Capability::musicGeneration}, Upstream::specPinned()),
         .capability =
             display("YuE2",
                     "Experimental native song generation on MLX with ABC score planning and 48 kHz stereo "
                     "decoding. Bounded checkpoint generation is verified; broader quality qualification is "
                     "pending.",
                     24, 32)},
        {.id = "music-acestep",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub(aceStep15Repository, aceStep15Commit,
                                  {"config.json", "acestep-v15-turbo/*", "acestep-5Hz-lm-1.7B/*",
                                   "Qwen3-Embedding-0.6B/*", "vae/*"}),
         .upstreamRepoId = aceStep15Repository,
         .upstreamRevision = catalogsource::revision(aceStep15Commit),
         .validationKind = Validation::aceStep,
         .normalizationKind = Normalization::musicACEStep,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 10092095357,
         .defaultCLICommands = {"music generate", "music analyze", "music train-adapter", "music serve"},
         .manifestTemplate = musicManifest(Engine::aceStep, Tier::latest, Variant::standard, Precision::bf16,
                                           defaults(8, 1.0), {Capability::musicGeneration}, Upstream::spec()),
         .capability = display("Music generation",
                               "Generates music from text prompts with the ACE-Step model stack.", 24, 32)},
        aceStepXLRow(
            "music-acestep-xl-base", "acestep-v15-xl-base", aceStepXLBaseCommit,
            aceStepXLPatterns("modeling_acestep_v15_xl_base.py"), 24696061952, Tier::max, Variant::standard,
            defaults(50, 7.0),
            display("ACE-Step XL Base",
                    "Runs the full ACE-Step 1.5 XL Base DiT with CFG and advanced source-audio tasks.", 32,
                    64)),
        // The supervised checkpoint ships the base model's modelling file.
        aceStepXLRow(
            "music-acestep-xl-sft", "acestep-v15-xl-sft", aceStepXLSFTCommit,
            aceStepXLPatterns("modeling_acestep_v15_xl_base.py"), 24696061952, Tier::max, Variant::standard,
            defaults(50, 7.0),
            display("ACE-Step XL SFT",
                    "Runs the full ACE-Step 1.5 XL supervised checkpoint with CFG for highest-fidelity "
                    "standard generation.",
                    32, 64)),
        aceStepXLRow("music-acestep-xl-turbo", "acestep-v15-xl-turbo", aceStepXLTurboCommit,
                     aceStepXLTurboPatterns(), 24696061952, Tier::turbo, Variant::distilled, defaults(8, 1.0),
                     display("ACE-Step XL Turbo",
                             "Generates higher-quality music with the ACE-Step 1.5 XL turbo DiT.", 24, 32)),
        [] {
            auto row = aceStepXLRow(
                "music-acestep-xl-turbo-lm4b", "acestep-v15-xl-turbo", aceStepXLTurboCommit,
                aceStepXLTurboPatterns(), 34359738368, Tier::turbo, Variant::distilled, defaults(8, 1.0),
                display("ACE-Step XL Turbo + 4B LM",
                        "Adds the optional 4B 5Hz LM to the ACE-Step 1.5 XL turbo stack.", 32, 64));
            row.mountedHubFallbacks.push_back(
                mounted("acestep-5Hz-lm-4B",
                        pinnedHub("ACE-Step/acestep-5Hz-lm-4B", aceStepLM4BCommit, aceStepLM4BPatterns())));
            row.upstreamRepoId = "ACE-Step/acestep-v15-xl-turbo + ACE-Step/acestep-5Hz-lm-4B";
            row.upstreamRevision = joinedRevision(aceStepXLTurboCommit, aceStepLM4BCommit);
            return row;
        }(),
        {.id = "music-acestep-lm-1.7b",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub(aceStep15Repository, aceStep15Commit, {"acestep-5Hz-lm-1.7B/*"}),
         .upstreamRepoId = aceStep15Repository,
         .upstreamRevision = catalogsource::revision(aceStep15Commit),
         .validationKind = Validation::aceStepLM,
         .normalizationKind = Normalization::musicACEStepLM,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 4294967296,
         .defaultCLICommands = aceStepPlannerCommands,
         .manifestTemplate = musicManifest(Engine::aceStep, Tier::latest, Variant::standard, Precision::bf16,
                                           std::nullopt, {Capability::musicGeneration}, Upstream::spec()),
         .capability =
             display("ACE-Step 1.7B planner",
                     "Provides the upstream-default 5 Hz language model independently of the ACE-Step DiT "
                     "checkpoint.",
                     16, 24)},
        {.id = "music-acestep-lm-4b",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub("ACE-Step/acestep-5Hz-lm-4B", aceStepLM4BCommit, aceStepLM4BPatterns()),
         .upstreamRepoId = "ACE-Step/acestep-5Hz-lm-4B",
         .upstreamRevision = catalogsource::revision(aceStepLM4BCommit),
         .validationKind = Validation::aceStepLM,
         .normalizationKind = Normalization::musicACEStepLM,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 9663676416,
         .defaultCLICommands = aceStepPlannerCommands,
         .manifestTemplate = musicManifest(Engine::aceStep, Tier::max, Variant::standard, Precision::bf16,
                                           std::nullopt, {Capability::musicGeneration}, Upstream::spec()),
         .capability =
             display("ACE-Step 4B planner",
                     "Provides the optional 4B 5 Hz language model independently of the ACE-Step DiT "
                     "checkpoint.",
                     24, 32)},
        {.id = "music-minimax-music3",
         .category = music,
         .installShape = Shape::structuredRoot(),
         .hubFallback = pinnedHub("MiniMaxAI/MiniMax-Music3", miniMaxMusic3Commit,
                                  {"LICENSE", "README.md", "config.json", "modular_model_index.json",
                                   "condition_encoder/*", "language_model/*", "rvq_depth_decoder/*",
                                   "scheduler/*", "tokenizer/*", "transformer/*", "vocoder/*"}),
         .upstreamRepoId = "MiniMaxAI/MiniMax-Music3",
         .upstreamRevision = catalogsource::revision(miniMaxMusic3Commit),
         .usageRestriction = modelRestriction(
             "MiniMax Music 3 uses the custom MiniMax-Music3 Community License, including product "
             "attribution, "
             "revenue-threshold authorization, and hosted-generation safeguards.",
             "MiniMax-Music3 Community License", "MiniMaxAI/MiniMax-Music3", miniMaxMusic3Commit,
             hubLicense("MiniMaxAI/MiniMax-Music3", miniMaxMusic3Commit, "LICENSE"),
             "MiniMax Music 3 weights"),
         .validationKind = Validation::miniMaxMusic3,
         .estimatedDownloadBytes = 28517620807,
         .defaultCLICommands = {"music generate", "music serve"},
         .manifestTemplate =
             musicManifest(Engine::miniMaxMusic3, Tier::max, Variant::standard, Precision::bf16,
                           defaults(30, 1.7), {Capability::musicGeneration}, Upstream::specPinned()),
         .capability =
             display("MiniMax Music 3",
                     "Generates complete lyric-driven 44.1 kHz stereo songs with the native staged MLX "
                     "runtime.",
                     32, 64)},
        magentaRow(
            "music-magenta-rt2-small", "mrt2_small", 1840072891, Tier::small,
            display("Magenta RealTime 2 small",
                    "Streams controllable Magenta RT2 music on Apple Silicon with the 230M model.", 8, 16)),
        magentaRow(
            "music-magenta-rt2-base", "mrt2_base", 4164096058, Tier::base,
            display("Magenta RealTime 2 base",
                    "Streams higher-quality Magenta RT2 music on Pro/Max-class Apple Silicon.", 32, 64)),
        muScriptorRow(
            "music-muscriptor-small", "MuScriptor/muscriptor-small", muScriptorSmallCommit, 412000000,
            Tier::small,
            display("MuScriptor small",
                    "Transcribes full music mixes into instrument-separated MIDI with the 103M MuScriptor "
                    "model.",
                    8, 16)),
        muScriptorRow(
            "music-muscriptor-medium", "MuScriptor/muscriptor-medium", muScriptorMediumCommit, 1230000000,
            Tier::base,
            display("MuScriptor medium",
                    "Transcribes full music mixes with the default 307M MuScriptor quality/speed trade-off.",
                    16, 24)),
        muScriptorRow("music-muscriptor-large", "MuScriptor/muscriptor-large", muScriptorLargeCommit,
                      5620000000, Tier::max,
                      display("MuScriptor large",
                              "Runs the highest-accuracy 1.4B MuScriptor transcription checkpoint.", 32, 64)),
        roFormerRow(
            "music-separate-bs-roformer-ruzoru-1297", "bs_roformer/vocals_ruzoru", 639114645,
            display(
                "RuzorU vocal separation",
                "Separates vocals and instrumental audio locally with the native MLX BS-RoFormer runtime.", 8,
                16)),
        roFormerRow(
            "music-separate-bs-roformer-4stem", "bs_roformer/multistem", 526973074,
            display("Four-stem BS-RoFormer",
                    "Separates drums, bass, other, and vocals locally with native MLX inference.", 8, 16)),
        roFormerRow("music-separate-mel-roformer-dereverb", "mel_band_roformer/dereverb", 912891178,
                    display("MelBand RoFormer dereverb",
                            "Removes room reverberation from stereo audio locally with native MLX inference.",
                            8, 16)),
        roFormerRow(
            "music-separate-mel-roformer-denoise", "mel_band_roformer/denoise", 912890953,
            display("MelBand RoFormer denoise",
                    "Removes broadband noise from stereo audio locally with native MLX inference.", 8, 16)),
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& musicSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildMusicSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
