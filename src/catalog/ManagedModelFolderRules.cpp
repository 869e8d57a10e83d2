#include "catalog/ManagedModelFolderRules.hpp"

#include <algorithm>
#include <system_error>

#include "catalog/CatalogInstalledModels.hpp"
#include "catalog/Cosmos3Resources.hpp"
#include "catalog/DecisionModelResources.hpp"
#include "catalog/Drama3Resources.hpp"
#include "catalog/EmbeddingGemma2CoreMLCatalog.hpp"
#include "catalog/EmbeddingGemma2Resources.hpp"
#include "catalog/FaceAnalysisResources.hpp"
#include "catalog/FalconPerceptionResources.hpp"
#include "catalog/Krea2Resources.hpp"
#include "catalog/LFM2Resources.hpp"
#include "catalog/LTX25Resources.hpp"
#include "catalog/LagunaResources.hpp"
#include "catalog/MMAudioModelResources.hpp"
#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/MarigoldV2Resources.hpp"
#include "catalog/MiniMaxMusic3Resources.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/MuScriptorResources.hpp"
#include "catalog/MuseGlimmerResources.hpp"
#include "catalog/NemotronBoltResources.hpp"
#include "catalog/NemotronHResources.hpp"
#include "catalog/NemotronImageResources.hpp"
#include "catalog/NemotronOmniResources.hpp"
#include "catalog/NemotronTranscribeResources.hpp"
#include "catalog/OpenAIPrivacyFilterResources.hpp"
#include "catalog/PPLXEmbedV2Resources.hpp"
#include "catalog/Q35Resources.hpp"
#include "catalog/Qwen3EmbeddingResources.hpp"
#include "catalog/Qwen3VLEmbeddingResources.hpp"
#include "catalog/QwenImage21Resources.hpp"
#include "catalog/Rereded2Resources.hpp"
#include "catalog/RerededResources.hpp"
#include "catalog/SAM31Resources.hpp"
#include "catalog/SCAIL2Resources.hpp"
#include "catalog/SheetSage2Resources.hpp"
#include "catalog/UnlimitedOCRResources.hpp"
#include "catalog/VozedResources.hpp"
#include "catalog/VuvedodurUrezuResources.hpp"
#include "catalog/Wan2DreamXCausalResources.hpp"
#include "catalog/Wan2Resources.hpp"
#include "catalog/WooshResources.hpp"
#include "catalog/YuE2Resources.hpp"
#include "catalog/ZEZTranscribeResources.hpp"
#include "catalog/ZImageTurboResources.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace zandrel::ManagedModelFolderRules {

namespace fs = std::filesystem;
using Kind = ManagedModelValidationKind;
using namespace ModelFolderLayouts;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

fs::path resolvedLinks(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isGeometryPinKind(Kind kind) {
    return kind == Kind::moge2 || kind == Kind::videoDepthAnything || kind == Kind::depthAnything3 ||
           kind == Kind::tripoSR;
}

// Downloads put the 5 Hz language model either at the top or in a folder named after its size.
std::optional<fs::path> completeLanguageModelFolder(const fs::path& root) {
    if (missingHFTextRootPaths(root).empty()) {
        return root;
    }
    for (const char* name :
         {"acestep-5Hz-lm-1.7B", "acestep-5hz-lm-1.7b", "acestep-5Hz-lm-4B", "acestep-5hz-lm-4b"}) {
        if (missingHFTextRootPaths(root / name).empty()) {
            return root / name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> preferredGGUFPath(const ManagedModelSpec& spec) {
    if (spec.hubFallback() && spec.hubFallback()->filePath) {
        return spec.hubFallback()->filePath;
    }
    return std::nullopt;
}

void append(PathList& missing, const PathList& more) {
    missing.insert(missing.end(), more.begin(), more.end());
}

// Fixed file lists and an index may name the same shard; it is reported once.
void appendNew(PathList& missing, const PathList& more) {
    for (const fs::path& path : more) {
        if (std::find(missing.begin(), missing.end(), path) == missing.end()) {
            missing.push_back(path);
        }
    }
}

// Some Q35-family checkpoints carry components beside the language model that their runtime loads too.
PathList missingQ35Paths(const std::string& id, const fs::path& folder) {
    const Q35Resources resources{folder};
    PathList missing = resources.validate();
    if (id == "text-chat-bonsai-2-5-27b-2bit") {
        append(missing, missingFiles({"hadamard.json", "generation_config.json", "preprocessor_config.json",
                                      "mtp/mtp-v2-head.safetensors", "mtp/head-manifest.json"},
                                     folder));
    } else if (id == "vision-chat-q38-27b-4bit") {
        append(missing, resources.validateQ38MTPComponent());
        append(missing, resources.validateQ38VisionComponent());
    } else if (id == "vision-chat-q38-flash-next-3bit-native-ple") {
        append(missing, missingFiles({"ZANDREL_PLE_STORE.json", "ZANDREL_PLE_PACK.json"}, folder));
    } else if (id == "text-agent-ruzudu-35b-mlx-4bit") {
        append(missing, resources.validateRuzuduVisionComponent());
        append(missing, Q35Resources{folder / "mtp"}.validateRuzudu35BMTPCompanion());
    }
    return missing;
}

// The integrity pins of these files are not part of this build, so their folders are never
// ready; the message says so rather than naming files that may well be present.
std::string missingPinMessage(const ManagedModelSpec& spec) {
    return "Missing exact artifact pin for managed model " + spec.id() + ".";
}

// A rule that cannot judge the folder at all names the folder itself; the user is told why
// instead of being sent to look for a file of that name.
std::string unverifiableFolderMessage(const ManagedModelSpec& spec) {
    if (requiresManagedConversion(spec)) {
        return spec.id() +
               " runs from files converted from its download, and this build has no check for "
               "them; it cannot verify the folder.";
    }
    return "This build has no file list for " + spec.id() + "; it cannot verify the folder.";
}

std::string unpinnedSourceMessage(const ManagedModelSpec& spec) {
    std::string source = spec.upstreamRepoId().value_or(spec.id());
    if (spec.upstreamRevision()) {
        source += "@" + *spec.upstreamRevision();
    }
    return "The manifest in this folder does not name " + source + ", the source " + spec.id() +
           " is pinned to; install the model again to replace the folder.";
}

std::vector<std::string> missingFileMessages(const ManagedModelSpec& spec, const fs::path& root,
                                             const PathList& missing) {
    std::vector<std::string> messages;
    messages.reserve(missing.size());
    for (const fs::path& path : missing) {
        messages.push_back(path == root ? unverifiableFolderMessage(spec)
                                        : "Missing required file: " + path.string());
    }
    return messages;
}

std::vector<std::string> prefixed(const std::string& prefix, const PathList& paths) {
    std::vector<std::string> messages;
    messages.reserve(paths.size());
    for (const fs::path& path : paths) {
        messages.push_back(prefix + path.string());
    }
    return messages;
}

// Missing files come first; once they are all there, the configurations the runtime reads, in
// its order, where the first that is not a document is the one message.
std::vector<std::string> prefixedOrFirstDocumentProblem(const std::string& prefix, const PathList& missing,
                                                        const fs::path& root,
                                                        const std::vector<std::string>& documents) {
    if (!missing.empty()) {
        return prefixed(prefix, missing);
    }
    for (const std::string& document : documents) {
        if (auto problem = ModelFolderLayouts::jsonObjectProblem(root / document)) {
            return {*problem};
        }
    }
    return {};
}

}  // namespace

std::optional<fs::path> managedRuntimeURL(const ManagedModelSpec& spec) {
    const auto id = spec.modelID();
    if (!spec.installShape().isSingleFile()) {
        if (id) {
            return CatalogInstalledModels::installedRoot(*id);
        }
        const fs::path root = normalizedRootURL(spec, managedInstallRootURL(spec));
        return validateRuntimeURL(spec, root).empty() ? std::optional<fs::path>(root) : std::nullopt;
    }
    const auto usable = [&](const fs::path& file) { return validateRuntimeURL(spec, file).empty(); };
    const auto preferred = preferredGGUFPath(spec);
    if (id) {
        if (const auto root = CatalogInstalledModels::installedRoot(*id)) {
            if (const auto file = findFirstGGUFFile(*root, preferred); file && usable(*file)) {
                return file;
            }
        }
    }
    try {
        const fs::path file = ZandrelModelPaths::resolveModelFile(spec.installShape().fileName(), usable);
        if (usable(file)) {
            return file;
        }
    } catch (const std::exception&) {
        // An unsafe relative path or an unusable store falls through to the default folder.
    }
    const auto file = findFirstGGUFFile(normalizedRootURL(spec, managedInstallRootURL(spec)), preferred);
    return file && usable(*file) ? file : std::nullopt;
}

fs::path managedInstallRootURL(const ManagedModelSpec& spec) {
    return ZandrelModelPaths::modelsDir() / spec.id();
}

fs::path normalizedRootURL(const ManagedModelSpec& spec, const fs::path& candidate) {
    const fs::path root = resolvedLinks(candidate);
    if (spec.validationKind() == Kind::lfm2) {
        return LFM2Resources::normalizedRootURL(root);
    }
    switch (spec.normalizationKind()) {
        case ManagedModelNormalizationKind::qwen3ASRNested:
        case ManagedModelNormalizationKind::parakeetNested: {
            if (missingPathsWithoutNormalization(spec, root).empty()) {
                return root;
            }
            const fs::path nested = root / spec.id();
            return missingPathsWithoutNormalization(spec, nested).empty() ? nested : root;
        }
        case ManagedModelNormalizationKind::musicACEStepLM:
            return completeLanguageModelFolder(root).value_or(root);
        default:
            return root;
    }
}

PathList missingPathsWithoutNormalization(const ManagedModelSpec& spec, const fs::path& folder) {
    const std::string& id = spec.id();
    switch (spec.validationKind()) {
        case Kind::flux2Klein:
            return missingDiffusersImagePaths(folder);
        case Kind::rerevuImage:
            return missingRerevuImagePaths(folder);
        case Kind::qwen3TTS:
            return missingQwen3TTSPaths(folder);
        case Kind::qwen3ASR:
            return missingQwen3ASRPaths(folder);
        case Kind::parakeet:
            return missingParakeetPaths(folder);
        case Kind::lightOnOCR:
            return missingLightOnOCRPaths(folder);
        case Kind::codegenGGUF:
            return missingCodeGenPaths(preferredGGUFPath(spec), folder);
        case Kind::deepseekV4FlashIMatrixGGUF:
            return missingDeepseekV4FlashIMatrixPaths(folder);
        case Kind::hfTextChat:
            return missingHFTextRootPaths(folder);
        case Kind::flux1:
            return missingFlux1Paths(folder);
        case Kind::senseNovaU15:
            return missingSenseNovaU15Paths(folder);
        case Kind::ideogram4SDNQ:
            return missingIdeogram4Paths(folder);
        case Kind::hidreamO1:
            return missingHiDreamO1Paths(folder);
        case Kind::qwenImage21:
            return QwenImage21Resources{folder}.validate();
        case Kind::nemotronImage:
            return NemotronImageResources::missingFiles(id, folder);
        case Kind::krea2:
            return Krea2Resources{folder}.validate();
        case Kind::zimageTurbo:
            return ZImageTurboResources{folder}.validate();
        case Kind::qwenImageEdit: {
            PathList missing = missingQwenImageEditPaths(folder);
            if (id == "image-qwen-edit-2511-lightning") {
                const PathList lightning = missingFiles(
                    {"lightning/Qwen-Image-Edit-2511-Lightning-4steps-V1.0-bf16.safetensors"}, folder);
                missing.insert(missing.end(), lightning.begin(), lightning.end());
            }
            return missing;
        }
        case Kind::gemma4:
            return missingGemma4Paths(folder, false);
        case Kind::gemma4Unified:
            return missingGemma4Paths(folder, true);
        case Kind::gemma4MTPAssistant:
            return missingGemma4MTPAssistantPaths(folder);
        case Kind::laguna:
            return LagunaResources::missingTargetFiles(folder);
        case Kind::lagunaDFlash:
            return LagunaResources::missingDFlashFiles(folder);
        case Kind::q35:
            return missingQ35Paths(id, folder);
        case Kind::q35MTPAssistant:
            return Q35Resources{folder}.validateRuzudu35BMTPCompanion();
        case Kind::lfm2:
            return LFM2Resources{folder}.validate(id == "vision-chat-lfm25-3b-8bit" ||
                                                  id == "vision-chat-lfm25-3b-bf16");
        case Kind::lfm2RIzori:
            return LFM2Resources::missingRIzoriFiles(folder);
        case Kind::rereded:
            return RerededResources::validate(folder);
        case Kind::qwen3Embedding:
            return Qwen3EmbeddingResources{folder}.validate();
        case Kind::flint:
            return VozedResources::missingFiles(folder, id == "text-chat-flint-4bit");
        case Kind::rereded2:
            return Rereded2Resources::missingFiles(
                folder, id == "vision-chat-rereded-2-mini" || id == "vision-chat-rereded-2-mini-q8-head",
                id == "vision-chat-rereded-2-mini");
        case Kind::vuvedodurUrezu:
            return VuvedodurUrezuResources{folder}.validate(true);
        case Kind::museGlimmer:
            return MuseGlimmerResources{folder}.validate();
        case Kind::museGlimmerAssistant:
            return MuseGlimmerResources::validateAssistant(folder);
        case Kind::nemotronH:
            return NemotronHResources::missingTargetFiles(folder);
        case Kind::nemotronBolt:
            return NemotronBoltResources::missingTargetFiles(folder);
        case Kind::nemotronOmni:
            return NemotronOmniResources::missingTargetFiles(folder);
        case Kind::embeddingGemma2:
            return EmbeddingGemma2Resources{folder}.validate();
        case Kind::embeddingGemma2CoreML:
            return EmbeddingGemma2CoreMLCatalog::missingFiles(folder);
        case Kind::pplxEmbedV2:
            return PPLXEmbedV2Resources{folder}.validate();
        case Kind::privacyFilter:
            return OpenAIPrivacyFilterResources{folder}.validate();
        case Kind::nemotronHRIzori:
            return NemotronHResources::missingRIzoriFiles(folder);
        case Kind::tessera:
            // Only the pinned source is downloaded; its conversion is judged by the readiness test.
            if (const auto checkpoint = ManagedModelCatalog::tesseraSourceCheckpointFilename(id)) {
                return missingFiles({*checkpoint}, folder);
            }
            return {folder};
        case Kind::aceStep:
            return missingACEStepPaths(id, folder);
        case Kind::aceStepLM:
            return missingHFTextRootPaths(folder);
        case Kind::ondrava2:
            return missingOndrava2Paths(id, folder);
        case Kind::ltxVideo:
            return missingLTXVideoPaths(folder);
        case Kind::ltxVideo23MLX:
            return missingLTXVideo23MLXPaths(folder);
        case Kind::ltxVideo23FullMLX:
            return missingLTXVideo23FullMLXPaths(folder);
        case Kind::ltxVideo23A2VMLX:
            return missingLTXVideo23A2VMLXPaths(folder);
        case Kind::ltxVideo25:
            return id == "video-ltx25-full-bf16" ? LTX25Resources{folder}.validateFull()
                                                 : LTX25Resources{folder}.validate();
        case Kind::rivo:
            return DecisionModelResources::missingRivoFiles(folder, id);
        case Kind::dizu:
            return DecisionModelResources::missingDizuFiles(folder);
        case Kind::dezozid:
            return DecisionModelResources::missingDezozidFiles(folder);
        case Kind::d1:
            return DecisionModelResources::missingD1Files(folder, id);
        case Kind::gliner25Decide:
            return DecisionModelResources::missingGLiNERFiles(folder);
        case Kind::breezeTTS: {
            PathList missing = missingFiles(
                {"config.json", "model.safetensors.index.json", "model-00001-of-00002.safetensors",
                 "model-00002-of-00002.safetensors", "tokenizer.json", "tokenizer_config.json",
                 "audio_tokenizer/config.json", "audio_tokenizer/model.safetensors"},
                folder);
            // The two named shards are the usual split; the index decides what a load opens.
            appendNew(missing, missingIndexedShardPaths(folder / "model.safetensors.index.json"));
            return missing;
        }
        case Kind::zavi4B:
            return missingFiles(
                {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}, folder);
        case Kind::varidiTTS:
            return missingFiles(
                {"config.json", "model.safetensors", "tokenizer.json", "default-voice.safetensors"}, folder);
        case Kind::drama3TTS:
            return Drama3Resources::missingFiles(folder);
        case Kind::nemotronTranscribe:
            return NemotronTranscribeResources::missingFiles(id, folder);
        case Kind::zezTranscribe:
            return ZEZTranscribeResources::missingFiles(folder, false);
        case Kind::zezTranscribeDFlash:
            return ZEZTranscribeResources::missingFiles(folder, true);
        case Kind::rarezad:
            return missingFiles({"config.json", "rarezad.cact"}, folder);
        case Kind::qwen3VLEmbedding:
            return Qwen3VLEmbeddingResources{folder}.validate();
        case Kind::unlimitedOCR:
            return UnlimitedOCRResources::missingFiles(folder);
        case Kind::miniMaxMusic3:
            return MiniMaxMusic3Resources{folder}.validate();
        case Kind::yue2:
            return YuE2Resources{folder}.validate();
        case Kind::sheetSage2:
            return SheetSage2Resources{folder}.validate();
        case Kind::muScriptor:
            return MuScriptorResources{folder}.validate();
        case Kind::woosh: {
            const fs::path root = WooshResources::normalizeRoot(folder);
            return WooshResources::missingModelFiles(
                root, WooshResources::resolveVariant(id, root).value_or(WooshResources::Variant::dflow));
        }
        case Kind::wooshClap:
            return WooshResources::missingCLAPFiles(WooshResources::normalizeRoot(folder));
        case Kind::wooshSynchformer:
            return WooshResources::missingSynchformerFiles(folder);
        case Kind::mmaudio:
            return MMAudioModelResources{folder}.validate();
        case Kind::sam31:
            return SAM31Resources{folder}.missingRequiredPaths();
        case Kind::falconPerception:
            return FalconPerceptionResources{folder}.validate();
        case Kind::insightFaceBuffaloL:
            return FaceAnalysisResources{folder}.validate();
        case Kind::marigoldV2:
            return MarigoldV2Resources{folder}.validate();
        case Kind::wan22TI2VMLX:
            return Wan2Resources{folder}.validate();
        case Kind::dreamXCausalMLX:
            return Wan2DreamXCausalResources{folder}.validate();
        case Kind::scail2MLX:
            return SCAIL2Resources{folder}.validate();
        case Kind::cosmos3EdgeMLX: {
            const Cosmos3Resources resources{folder};
            PathList missing = resources.validate();
            append(missing, resources.validateReasoner());
            return missing;
        }
        case Kind::cosmos3SuperTextToImage:
            return Cosmos3Resources{folder}.validateSuperTextToImage();
        case Kind::yue2VAE:
            return missingFiles({"config.json", "model.safetensors", "LICENSE"}, folder);
        case Kind::auk:
            return missingFiles({id == "audio-auk-flash" ? "auk_flash.safetensors" : "auk_base.safetensors",
                                 "vae.safetensors"},
                                folder);
        case Kind::aukThinker: {
            // Every shard the index names is needed to load, so all three are required and the
            // index must decode.
            PathList missing =
                missingFiles({"config.json", "tokenizer.json", "tokenizer_config.json"}, folder);
            const fs::path index = folder / "model.safetensors.index.json";
            if (!pathExists(index)) {
                missing.push_back(index);
            } else {
                const PathList shards = missingShardPaths(index);
                missing.insert(missing.end(), shards.begin(), shards.end());
            }
            appendNew(missing,
                      missingFiles({"model-00001-of-00003.safetensors", "model-00002-of-00003.safetensors",
                                    "model-00003-of-00003.safetensors"},
                                   folder));
            return missing;
        }
        case Kind::sortformer:
            if (id != "speech-diarization-nemotron3") {
                return missingFiles({"config.json", "model.safetensors"}, folder);
            }
            // The diarization archive is known only by its pin, which this build does not carry.
            return {folder};
        default:
            // The model family owns this rule and its resource description is not part of this
            // build: the folder is never judged complete without it.
            return {folder};
    }
}

PathList missingPaths(const ManagedModelSpec& spec, const fs::path& folder) {
    return missingPathsWithoutNormalization(spec, normalizedRootURL(spec, folder));
}

PathList validateRuntimeURL(const ManagedModelSpec& spec, const fs::path& candidate) {
    if (!spec.installShape().isSingleFile()) {
        return missingPaths(spec, candidate);
    }
    bool usable = pathExists(candidate);
    if (usable && spec.validationKind() == Kind::deepseekV4FlashIMatrixGGUF) {
        usable = lowercased(candidate.filename().string()).find("imatrix") != std::string::npos;
    }
    return usable ? PathList{} : PathList{candidate};
}

bool managedSourceMatches(const ManagedModelSpec& spec, const fs::path& folder) {
    const std::string& id = spec.id();
    if (id == "image-qwen-edit-2511-lightning") {
        // The lightning weights are judged by their pin, which this build does not carry.
        return false;
    }
    const bool lenient = id == "image-zimage-nano" || id == "video-minimax-h3-ref2va-mlx";
    const bool strict = id == "video-minimax-h3-fl2va-bf16-mlx" || id == "video-minimax-h3-fl2va-8bit-mlx" ||
                        id == "video-minimax-h3-fasth3-vsa-datafree-mlx";
    if (!lenient && !strict) {
        return true;
    }
    if (!spec.upstreamRepoId()) {
        return true;
    }
    const std::string& expected = *spec.upstreamRepoId();
    std::optional<std::string> recorded;
    try {
        if (auto manifest = ZandrelModelManifest::loadIfPresent(normalizedRootURL(spec, folder))) {
            recorded = manifest->upstreamRepoId;
        }
    } catch (const std::exception&) {
        recorded.reset();
    }
    if (!recorded) {
        return lenient;
    }
    const auto& revision = spec.upstreamRevision();
    if (strict) {
        return revision ? *recorded == expected + "@" + *revision : *recorded == expected;
    }
    if (*recorded == expected) {
        return true;
    }
    if (revision) {
        return *recorded == expected + "@" + *revision;
    }
    return id == "image-zimage-nano" && *recorded == expected + "@main";
}

bool isManagedRootComplete(const ManagedModelSpec& spec, const fs::path& folder) {
    return missingPaths(spec, folder).empty() && managedSourceMatches(spec, folder);
}

bool isManagedRuntimeReady(const ManagedModelSpec& spec, const fs::path& folder) {
    // The folder validator reports these same messages, so the two never disagree about a folder.
    return validationMessages(spec, folder).empty();
}

bool usesPinnedGeometryArtifacts(const ManagedModelSpec& spec) {
    const Kind kind = spec.validationKind();
    return isGeometryPinKind(kind) || kind == Kind::instantMesh || kind == Kind::trellis2;
}

bool requiresManagedConversion(const ManagedModelSpec& spec) {
    const Kind kind = spec.validationKind();
    return kind == Kind::terramindFlood || kind == Kind::terramindFire || kind == Kind::tessera ||
           kind == Kind::olmoEarth || kind == Kind::instantMesh;
}

namespace {

// What the kind's own wording says about the folder: for most kinds each missing file, for some
// the family's messages or the first configuration that does not decode.
std::vector<std::string> kindMessages(const ManagedModelSpec& spec, const fs::path& root,
                                      const PathList& missing) {
    switch (spec.validationKind()) {
        case Kind::apBWE:
        case Kind::univerSR:
        case Kind::trellis2:
        case Kind::moge2:
        case Kind::videoDepthAnything:
        case Kind::depthAnything3:
        case Kind::tripoSR:
        case Kind::instantMesh:
            return {missingPinMessage(spec)};
        case Kind::qwenImageEdit:
            if (spec.id() == "image-qwen-edit-2511-lightning") {
                return {missingPinMessage(spec)};
            }
            return prefixed("Missing required file: ", missing);
        case Kind::sortformer:
            if (spec.id() == "speech-diarization-nemotron3") {
                return {missingPinMessage(spec)};
            }
            return prefixed("Missing required file: ", missing);
        case Kind::nemotronBolt:
            return NemotronBoltResources::validationMessages(root);
        case Kind::nemotronOmni:
            return NemotronOmniResources::validationMessages(root);
        case Kind::falconPerception:
            return FalconPerceptionResources::validateRoot(root);
        case Kind::sam31:
            return SAM31Resources::validateRoot(root);
        case Kind::wan22TI2VMLX:
            return prefixed("Missing required Wan2.2 TI2V MLX file: ", missing);
        case Kind::dreamXCausalMLX:
            return prefixed("Missing required DreamX causal MLX file: ", missing);
        case Kind::scail2MLX:
            return prefixedOrFirstDocumentProblem("Missing required SCAIL-2 MLX file: ", missing, root,
                                                  {"config.json"});
        case Kind::cosmos3EdgeMLX:
            return prefixedOrFirstDocumentProblem(
                "Missing required Cosmos3-Edge file: ", missing, root,
                {"transformer/config.json", "vae/config.json", "config.json"});
        case Kind::cosmos3SuperTextToImage:
            return prefixedOrFirstDocumentProblem(
                "Missing required Cosmos3-Super file: ", missing, root,
                {"transformer/config.json", "vae/config.json", "modular_model_index.json"});
        case Kind::roFormer:
            return {"Unsupported managed RoFormer model id: " + spec.id()};
        case Kind::ondrava2:
            return prefixed("Missing required Magenta RT2 file: ", missing);
        case Kind::ltxVideo:
            return prefixed("Missing required LTX file: ", missing);
        case Kind::ltxVideo23MLX:
            return prefixed("Missing required LTX 2.3 MLX file: ", missing);
        case Kind::ltxVideo23FullMLX:
            return prefixed("Missing required LTX 2.3 full MLX file: ", missing);
        case Kind::ltxVideo23A2VMLX:
            return prefixed("Missing required LTX 2.3 A2Vid MLX file: ", missing);
        case Kind::ltxVideo25: {
            // A derived pack that is there but still reported cannot be vouched for without the
            // pinned upstream revision: saying it is missing would send the user looking for it.
            std::vector<std::string> messages;
            bool unverifiablePack = false;
            for (const fs::path& path : missing) {
                if (pathExists(path)) {
                    unverifiablePack = true;
                } else {
                    messages.push_back("Missing required LTX 2.5 file: " + path.string());
                }
            }
            if (unverifiablePack) {
                messages.push_back(missingPinMessage(spec));
            }
            return messages;
        }
        default:
            return missingFileMessages(spec, root, missing);
    }
}

}  // namespace

std::vector<std::string> validationMessages(const ManagedModelSpec& spec, const fs::path& folder) {
    const fs::path root = normalizedRootURL(spec, folder);
    const PathList missing = missingPathsWithoutNormalization(spec, root);
    std::vector<std::string> messages = kindMessages(spec, root, missing);
    if (!messages.empty()) {
        return messages;
    }
    // A family's own wording never hides a file its rule finds missing.
    if (!missing.empty()) {
        return missingFileMessages(spec, root, missing);
    }
    // Converted models run only from files their inspectors vouch for; those belong to the
    // families and are not part of this build, so such a folder is never ready. (Pinned ones say
    // so through their kind's own message.)
    if (requiresManagedConversion(spec)) {
        return {unverifiableFolderMessage(spec)};
    }
    if (!managedSourceMatches(spec, root)) {
        return {unpinnedSourceMessage(spec)};
    }
    return {};
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

std::optional<std::string> managedConversionGuidance(const ManagedModelSpec& spec, const fs::path& folder) {
    const auto q = [](const fs::path& path) { return shellQuoted(path.string()); };
    switch (spec.validationKind()) {
        case Kind::terramindFlood: {
            const fs::path c = folder / "TerraMind_v1_base_ImpactMesh_flood.pt";
            const fs::path y = folder / "terramind_v1_base_impactmesh_flood.yaml";
            return "Pinned TerraMind Flood source downloaded at " + c.string() +
                   ". Deterministic conversion is required before native MLX inference; run "
                   "scripts/convert-terramind-flood-mlx.py --checkpoint " +
                   q(c) + " --configuration " + q(y) + " --output " + q(folder) +
                   " --dtype float32. FP16 is intentionally unsupported by parity evidence.";
        }
        case Kind::terramindFire: {
            const fs::path c = folder / "TerraMind_v1_base_ImpactMesh_fire.pt";
            const fs::path y = folder / "terramind_v1_base_impactmesh_fire.yaml";
            return "Pinned TerraMind Fire source downloaded at " + c.string() +
                   ". Deterministic conversion is required before native MLX inference; run "
                   "scripts/convert-terramind-fire-mlx.py --checkpoint " +
                   q(c) + " --configuration " + q(y) + " --output " + q(folder) + " --dtype float32.";
        }
        case Kind::instantMesh: {
            const fs::path c = folder / "instant_mesh_base.ckpt";
            const fs::path n = folder / "native" / "";
            const fs::path l = folder / "LICENSE";
            return "Pinned InstantMesh source downloaded at " + c.string() +
                   ". Conversion is required before runtime; run "
                   "scripts/model-conversion/convert_instantmesh_base.py "
                   "--source " +
                   q(c) + " --output " + q(n) + " --license-file " + q(l) + ".";
        }
        default:
            // TESSERA and OlmoEarth name their variant from the family's source records, which are
            // not part of this build.
            return std::nullopt;
    }
}

}  // namespace zandrel::ManagedModelFolderRules
