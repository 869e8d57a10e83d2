#include "catalog/ManagedAdapterCatalog.hpp"

#include <string>
#include <utility>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ManagedAdapterResolutionError.hpp"
#include "platform/Unicode.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel {
namespace {

using catalogsource::hubWebAddress;

// The program's own adapters are published on a release host that is a setting of the table;
// until one is chosen the reserved ".invalid" name keeps downloads from reaching any real host.
constexpr std::string_view adapterReleaseHost = "https://adapter-releases.invalid";
// The turbo LoRA of the EMA-850 release lives under an individual contributor's hub account,
// whose repository name is part of that setting too.
const std::string miniMaxH3TurboRepository = catalogsource::personalRepository("minimax-h3-turbo-4step");

constexpr std::int64_t releaseVersionLength = 12;

std::string str(std::string_view text) {
    return std::string(text);
}

// A release's install folder is named after the start of its commit.
std::string versionOf(std::string_view revision) {
    return str(revision.substr(0, releaseVersionLength));
}

std::string hubResolveURL(std::string_view repository, std::string_view revision, std::string_view path) {
    return str(hubWebAddress) + "/" + str(repository) + "/resolve/" + str(revision) + str(path);
}

std::string hubCommitPage(std::string_view repository, std::string_view revision) {
    return str(hubWebAddress) + "/" + str(repository) + "/commit/" + str(revision);
}

// The fields every hub-published adapter fills the same way from its repository and commit.
struct HubAdapterRow {
    std::string_view id;
    std::string_view title;
    std::string_view summary;
    std::string_view baseModelID;
    std::set<std::string> furtherBaseModelIDs;
    std::string_view format;
    std::string_view license;
    std::string_view repository;
    std::string_view revision;
    std::optional<ManagedModelUsageRestriction> usageRestriction;
    // After the revision, with its leading "/" and any query.
    std::string_view downloadPath;
    std::string_view fileName;
    std::int64_t byteCount;
    std::string_view sha256;
};

ManagedAdapterSpec hubAdapter(HubAdapterRow row) {
    return ManagedAdapterSpec(str(row.id), str(row.title), versionOf(row.revision), str(row.summary),
                              str(row.baseModelID), std::move(row.furtherBaseModelIDs), str(row.format),
                              str(row.license), str(row.revision), std::move(row.usageRestriction),
                              hubCommitPage(row.repository, row.revision),
                              hubResolveURL(row.repository, row.revision, row.downloadPath),
                              ModelArtifactPin(str(row.fileName), row.byteCount, str(row.sha256)), {});
}

constexpr std::string_view miniMaxH3BF16 = "video-minimax-h3-fl2va-bf16-mlx";
constexpr std::string_view miniMaxH3Q8 = "video-minimax-h3-fl2va-8bit-mlx";
constexpr std::string_view miniMaxH3License =
    "Apache-2.0 (adapter); MiniMax-H3 Community License (base model)";
constexpr std::string_view lightX2VMiniMaxRepository = "lightx2v/Minimax-h3-Turbo";
constexpr std::string_view miniMaxH3PEFTFormat = "minimax-h3-peft-fused-lora-v1";

ManagedModelUsageRestriction flux2DevTurboRestriction() {
    constexpr std::string_view repository = "fal/FLUX.2-dev-Turbo";
    const std::string revision = str(ManagedAdapterCatalog::flux2DevTurboEightStepRevision);
    return {
        "The Turbo adapter inherits the non-commercial, non-production FLUX.2-dev license and BFL Acceptable "
        "Use Policy.",
        {{"FLUX.2-dev Turbo adapter and base model", "FLUX Non-Commercial License",
          "Weights are limited to non-commercial, non-production use; commercial use requires a separate BFL "
          "license.",
          str(repository), revision,
          catalogsource::pinnedHubBlobURL("black-forest-labs/FLUX.2-dev", catalogsource::flux2DevCommit,
                                          "LICENSE.md")},
         {"FLUX.2-dev Turbo use", "BFL Acceptable Use Policy",
          "BFL's prohibited-use conditions apply independently of the non-commercial license.",
          str(repository), revision, str(catalogsource::bflUsagePolicyURL)}}};
}

// Shared by every MiniMax-H3 adapter that carries the base model's terms.
const ManagedModelUsageRestriction& miniMaxH3Restriction() {
    static const ManagedModelUsageRestriction restriction{
        "MiniMax-H3 weights may not be used, distributed, or displayed in the United States, European Union, "
        "United "
        "Kingdom, or Republic of Korea; downstream distribution also requires the Community License "
        "agreement, "
        "notice, and safeguards.",
        {{"MiniMax-H3 base and FastH3 student", "MiniMax-H3 Community License",
          "Use is governed by the MiniMax-H3 Community License, including its territory and "
          "downstream-distribution "
          "restrictions.",
          "MiniMaxAI/MiniMax-H3", catalogsource::revisionText(catalogsource::miniMaxH3Commit),
          catalogsource::pinnedHubBlobURL("MiniMaxAI/MiniMax-H3", catalogsource::miniMaxH3Commit,
                                          "LICENSE")}}};
    return restriction;
}

ManagedModelUsageRestriction ltx25UpscalerRestriction() {
    return {"Use is governed by the LTX-2 Community License and the gated Hugging Face repository terms.",
            {{"LTX-2.5 Pixel Spatial Upscaler x2", "LTX-2 Community License",
              "Official gated Lightricks IC-LoRA adapter for LTX-2.5.",
              "Lightricks/LTX-2.5-22b-IC-LoRA-Pixel-Spatial-Upscaler",
              str(ManagedAdapterCatalog::ltx25PixelSpatialUpscalerRevision),
              str(catalogsource::codeHost) + "/Lightricks/LTX-2/blob/" +
                  catalogsource::revisionText(catalogsource::ltx2CodeCommit) + "/LICENSE"}}};
}

ManagedAdapterSpec platformAssistant() {
    const std::string releaseFolder =
        str(adapterReleaseHost) + "/zandrel/adapters/pelio-platform-assistant/v22/";
    return ManagedAdapterSpec(
        str(ManagedAdapterCatalog::pelioPlatformAssistantID), "Pelio Platform Assistant", "22",
        "Promoted Pelio platform assistant for Gemma 4 12B 4-bit.", "text-chat-gemma4-12b-4bit", {},
        "zandrel.gemma4.text-lora", "Apache-2.0", std::nullopt, std::nullopt, releaseFolder + "release.json",
        releaseFolder + "pelio-platform-assistant-v22.safetensors",
        ModelArtifactPin("pelio-platform-assistant-v22.safetensors", 128131022,
                         str(ManagedAdapterCatalog::unpinned)),
        {});
}

ManagedAdapterSpec qwen38PiAdapter() {
    constexpr std::string_view repository = "harness-hub/Qwen3.8-27B-pi-adapted";
    const std::string_view revision = ManagedAdapterCatalog::unpinned;
    return ManagedAdapterSpec(
        str(ManagedAdapterCatalog::qwen38PiID), "Qwen3.8-27B Pi adapter", versionOf(revision),
        "Harness Hub coding LoRA for the Pi agent on dense Qwen3.8-27B.", "vision-chat-q38-27b",
        {"vision-chat-q38-27b-4bit"}, "peft.lora", "Apache-2.0", str(revision), std::nullopt,
        str(hubWebAddress) + "/" + str(repository) + "/tree/" + str(revision),
        hubResolveURL(repository, revision, "/adapter_model.safetensors"),
        ModelArtifactPin("adapter_model.safetensors", 637610624, str(ManagedAdapterCatalog::unpinned)),
        {{hubResolveURL(repository, revision, "/adapter_config.json"),
          ModelArtifactPin("adapter_config.json", 1171, str(ManagedAdapterCatalog::unpinned))}});
}

std::vector<ManagedAdapterSpec> buildTable() {
    using C = ManagedAdapterCatalog;
    std::vector<ManagedAdapterSpec> table;
    table.reserve(12);
    table.push_back(platformAssistant());
    table.push_back(qwen38PiAdapter());
    table.push_back(hubAdapter({C::flux2DevTurboEightStepID,
                                "FLUX.2-dev Turbo 8-step",
                                "Eight-step distilled LoRA and published sigma recipe for FLUX.2-dev.",
                                "image-flux2-dev",
                                {},
                                C::flux2DevLoRAFormat,
                                "FLUX Non-Commercial License",
                                "fal/FLUX.2-dev-Turbo",
                                C::flux2DevTurboEightStepRevision,
                                flux2DevTurboRestriction(),
                                "/flux.2-turbo-lora.safetensors?download=true",
                                "flux.2-turbo-lora.safetensors",
                                2760818216,
                                C::unpinned}));
    table.push_back(hubAdapter({C::scail2LightX2VFourStepID,
                                "LightX2V Wan 2.1 I2V 4-step",
                                "Apache-2.0 four-step distilled Wan 2.1 I2V adapter for native SCAIL-2.",
                                "video-scail2-14b-mlx",
                                {},
                                "scail2-distilled-wan-i2v-lora-v1",
                                "Apache-2.0",
                                "lightx2v/Wan2.1-Distill-Loras",
                                C::scail2LightX2VFourStepRevision,
                                std::nullopt,
                                "/wan2.1_i2v_lora_rank64_lightx2v_4step.safetensors?download=true",
                                "wan2.1_i2v_lora_rank64_lightx2v_4step.safetensors",
                                739472104,
                                C::unpinned}));
    table.push_back(
        hubAdapter({C::miniMaxH3TurboFourStepID,
                    "MiniMax-H3 Turbo 4-step (EMA-850)",
                    "Four-evaluation runtime LoRA for native MiniMax-H3 compact BF16 and Q8 FL2VA models.",
                    miniMaxH3BF16,
                    {str(miniMaxH3Q8)},
                    "minimax-h3-runtime-lora-v1",
                    miniMaxH3License,
                    miniMaxH3TurboRepository,
                    C::miniMaxH3TurboFourStepRevision,
                    std::nullopt,
                    "/minimax_h3_turbo_4step_ema_ckpt850.safetensors?download=true",
                    "minimax_h3_turbo_4step_ema_ckpt850.safetensors",
                    779849816,
                    C::unpinned}));
    table.push_back(hubAdapter(
        {C::miniMaxH3LightX2VFourStepID,
         "MiniMax-H3 Turbo 4-step (LightX2V)",
         "LightX2V four-evaluation PEFT LoRA for native MiniMax-H3 compact BF16 and Q8 FL2VA models.",
         miniMaxH3BF16,
         {str(miniMaxH3Q8)},
         miniMaxH3PEFTFormat,
         miniMaxH3License,
         lightX2VMiniMaxRepository,
         C::miniMaxH3LightX2VFourStepRevision,
         std::nullopt,
         "/minimax_h3_fl2v_turbo_4step_v0.1.safetensors?download=true",
         "minimax_h3_fl2v_turbo_4step_v0.1.safetensors",
         1383677888,
         C::unpinned}));
    table.push_back(hubAdapter(
        {C::miniMaxH3LightX2VEightStepV1ID,
         "MiniMax-H3 Turbo 8-step v1.0 (LightX2V)",
         "LightX2V v1.0 eight-evaluation 544p PEFT LoRA for native MiniMax-H3 compact BF16 and Q8 FL2VA.",
         miniMaxH3BF16,
         {str(miniMaxH3Q8)},
         miniMaxH3PEFTFormat,
         miniMaxH3License,
         lightX2VMiniMaxRepository,
         C::miniMaxH3LightX2VV1Revision,
         std::nullopt,
         "/minimax_h3_fl2v_turbo_8step_v1.0_bf16.safetensors?download=true",
         "minimax_h3_fl2v_turbo_8step_v1.0_bf16.safetensors",
         1383677768,
         C::unpinned}));
    table.push_back(hubAdapter(
        {C::miniMaxH3LightX2VFourStepV1_768pID,
         "MiniMax-H3 Turbo 4-step v1.0 768p (LightX2V)",
         "LightX2V v1.0 four-evaluation 1344x768 PEFT LoRA for native MiniMax-H3 compact BF16 and Q8 FL2VA.",
         miniMaxH3BF16,
         {str(miniMaxH3Q8)},
         miniMaxH3PEFTFormat,
         miniMaxH3License,
         lightX2VMiniMaxRepository,
         C::miniMaxH3LightX2VV1Revision,
         std::nullopt,
         "/minimax_h3_fl2v_turbo_4step_v1.0_768p_bf16.safetensors?download=true",
         "minimax_h3_fl2v_turbo_4step_v1.0_768p_bf16.safetensors",
         1383677808,
         C::unpinned}));
    table.push_back(hubAdapter(
        {C::miniMaxH3LightX2VEightStepV1_768pID,
         "MiniMax-H3 Turbo 8-step v1.0 768p (LightX2V)",
         "LightX2V v1.0 eight-evaluation 1344x768 PEFT LoRA for native MiniMax-H3 compact BF16 and Q8 FL2VA.",
         miniMaxH3BF16,
         {str(miniMaxH3Q8)},
         miniMaxH3PEFTFormat,
         miniMaxH3License,
         lightX2VMiniMaxRepository,
         C::miniMaxH3LightX2VEightStepV1_768pRevision,
         std::nullopt,
         "/minimax_h3_fl2v_turbo_8step_v1.0_768p_bf16.safetensors?download=true",
         "minimax_h3_fl2v_turbo_8step_v1.0_768p_bf16.safetensors",
         1383677808,
         C::unpinned}));
    table.push_back(hubAdapter({C::miniMaxH3LightX2VRef2VFourStepV01ID,
                                "MiniMax-H3 Ref2VA Turbo 4-step v0.1 (LightX2V)",
                                "LightX2V four-evaluation PEFT LoRA for native MiniMax-H3 Ref2VA.",
                                "video-minimax-h3-ref2va-mlx",
                                {},
                                miniMaxH3PEFTFormat,
                                miniMaxH3License,
                                lightX2VMiniMaxRepository,
                                C::miniMaxH3LightX2VRef2VFourStepV01Revision,
                                std::nullopt,
                                "/minimax_h3_ref2v_turbo_4step_v0.1_bf16.safetensors?download=true",
                                "minimax_h3_ref2v_turbo_4step_v0.1_bf16.safetensors",
                                1383677768,
                                C::unpinned}));
    table.push_back(
        hubAdapter({C::miniMaxH3FastH3VSADataFreeID,
                    "FastH3 4-step VSA DataFree",
                    "FastVideo four-evaluation MiniMax-H3 student with MLX Metal VSA-H3 sparse attention.",
                    miniMaxH3BF16,
                    {"video-minimax-h3-fasth3-vsa-datafree-mlx"},
                    "fastvideo-lora-v2",
                    "MiniMax-H3 Community License",
                    "FastVideo/FastVideo-FastH3-4-step-Preview-v1-LoRA",
                    C::miniMaxH3FastH3VSADataFreeRevision,
                    miniMaxH3Restriction(),
                    "/vsa-datafree/adapter_model.safetensors?download=true",
                    "fastvideo_fasth3_4step_v1_vsa_datafree_rank64.safetensors",
                    5339117712,
                    C::unpinned}));
    table.push_back(
        hubAdapter({C::ltx25PixelSpatialUpscalerID,
                    "LTX-2.5 Pixel Spatial Upscaler x2",
                    "Official x2 spatial detailing IC-LoRA for the native LTX-2.5 DFR refinement stage.",
                    "video-ltx25-full-bf16",
                    {},
                    "ltx-2.5-ic-lora",
                    "LTX-2 Community License",
                    "Lightricks/LTX-2.5-22b-IC-LoRA-Pixel-Spatial-Upscaler",
                    C::ltx25PixelSpatialUpscalerRevision,
                    ltx25UpscalerRestriction(),
                    "/ltx-2.5-22b-ic-lora-pixel-spatial-upscaler-x2-1.0.safetensors?download=true",
                    "ltx-2.5-22b-ic-lora-pixel-spatial-upscaler-x2-1.0.safetensors",
                    327322640,
                    C::unpinned}));
    return table;
}

}  // namespace

const std::vector<ManagedAdapterSpec>& ManagedAdapterCatalog::allSpecs() {
    static const std::vector<ManagedAdapterSpec> table = buildTable();
    return table;
}

std::optional<ManagedAdapterSpec> ManagedAdapterCatalog::spec(std::string_view idText) {
    const std::string key = lowercased(trimmed(idText));
    for (const auto& candidate : allSpecs()) {
        if (candidate.id == key) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool ManagedAdapterCatalog::isQwen38PiAdapter(std::string_view path) {
    const auto piAdapter = spec(qwen38PiID);
    return piAdapter && path == piAdapter->installedFileURL(ZandrelModelPaths::adaptersDir()).string();
}

std::optional<std::filesystem::path> ManagedAdapterCatalog::resolveInstalledReference(
    std::string_view text, std::string_view baseModelID, const std::filesystem::path& adaptersRoot) {
    const auto adapter = spec(text);
    if (!adapter) {
        return std::nullopt;
    }
    if (!adapter->supports(baseModelID)) {
        throw ManagedAdapterResolutionError::incompatibleBaseModel(
            adapter->id, adapter->compatibleBaseModelIDs, str(baseModelID));
    }
    try {
        return adapter->verifiedInstalledFileURL(adaptersRoot);
    } catch (const ModelArtifactVerificationError& error) {
        throw ManagedAdapterResolutionError::notInstalled(
            adapter->id, adapter->installedFileURL(adaptersRoot).string(), error.what());
    }
}

}  // namespace zandrel
