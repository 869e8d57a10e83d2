#include "catalog/ZandrelModelManifestSemantics.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "catalog/ManagedModelCatalog.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel::ZandrelModelManifestSemantics {

namespace {

using Manifest = ZandrelModelManifest;
using Capability = ManifestCapability;

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string_view engineName(const Manifest& manifest) {
    return manifest.engine ? toString(*manifest.engine) : std::string_view();
}

bool supportsAny(const Manifest& manifest, std::initializer_list<Capability> capabilities) {
    if (!manifest.supports) {
        return false;
    }
    return std::any_of(capabilities.begin(), capabilities.end(), [&](Capability capability) {
        return std::find(manifest.supports->begin(), manifest.supports->end(), capability) !=
               manifest.supports->end();
    });
}

bool isImageGeneration(const Manifest& manifest) {
    return supportsAny(manifest, {Capability::txt2img, Capability::img2img, Capability::referenceEdit});
}

bool isVisionOnly(const Manifest& manifest) {
    if (supportsAny(manifest,
                    {Capability::visionGrounding, Capability::visionDetection, Capability::visionSegmentation,
                     Capability::visionTracking, Capability::visionChat})) {
        return true;
    }
    const std::string_view family = manifest.family ? toString(*manifest.family) : std::string_view();
    return family == "sam" || family == "falcon";
}

bool componentsAreOptional(const Manifest& manifest) {
    if (const auto spec = ManagedModelCatalog::spec(manifest.id)) {
        using Kind = ManagedModelValidationKind;
        const Kind kind = spec->validationKind();
        if (kind == Kind::gemma4MTPAssistant || kind == Kind::q35MTPAssistant || kind == Kind::lagunaDFlash ||
            kind == Kind::museGlimmerAssistant || kind == Kind::nemotronHRIzori || kind == Kind::lfm2RIzori) {
            return true;
        }
    }
    static const std::vector<std::string_view> engines = {"terramind-flood",
                                                          "terramind-fire",
                                                          "tessera",
                                                          "olmoearth",
                                                          "insightface",
                                                          "moge-2",
                                                          "video-depth-anything",
                                                          "depth-anything-3",
                                                          "marigold-v2",
                                                          "triposr",
                                                          "instantmesh",
                                                          "trellis2",
                                                          "rarezad-asr",
                                                          "rud-uzozizarir-asr",
                                                          "nemotron-transcribe-asr",
                                                          "sortformer",
                                                          "qwen3-coder",
                                                          "north-mini-code",
                                                          "ace-step",
                                                          "minimax-music3",
                                                          "yue2",
                                                          "sheetsage2",
                                                          "magenta-rt2",
                                                          "muscriptor",
                                                          "bs-roformer",
                                                          "ap-bwe",
                                                          "auk",
                                                          "universr",
                                                          "woosh",
                                                          "mmaudio",
                                                          "ltx-video",
                                                          "wan-video",
                                                          "deepseek-v4-flash",
                                                          "rereded2",
                                                          "rereded"};
    return manifest.engine && contains(engines, engineName(manifest));
}

struct EngineRule {
    std::string_view family;
    std::vector<std::string_view> engines;
    std::string_view message;
};

const std::vector<EngineRule>& engineRules() {
    static const std::vector<EngineRule> rules = {
        {"flux3", {"flux3-klein"}, "Manifest engine mismatch: family=flux3 expects flux3-klein."},
        {"flux1", {"flux1"}, "Manifest engine mismatch: family=flux1 expects flux1."},
        {"klein", {"flux2-klein"}, "Manifest engine mismatch: family=klein expects flux2-klein."},
        {"zimage", {"zimage-turbo"}, "Manifest engine mismatch: family=zimage expects zimage-turbo."},
        {"hidream", {"hidream-o1"}, "Manifest engine mismatch: family=hidream expects hidream-o1."},
        {"sensenova",
         {"sensenova-u1.5"},
         "Manifest engine mismatch: family=sensenova expects sensenova-u1.5."},
        {"krea", {"krea-2"}, "Manifest engine mismatch: family=krea expects krea-2."},
        {"ideogram", {"ideogram-4"}, "Manifest engine mismatch: family=ideogram expects ideogram-4."},
        {"gemma", {"gemma-4"}, "Manifest engine mismatch: family=gemma expects gemma-4."},
        {"liquid", {"lfm2"}, "Manifest engine mismatch: family=liquid expects lfm2."},
        {"laguna", {"laguna"}, "Manifest engine mismatch: family=laguna expects laguna."},
        {"qwen",
         {"qwen-image-21", "qwen-image-edit", "qwen3.5-hybrid-moe"},
         "Manifest engine mismatch: family=qwen expects qwen3.5-hybrid-moe, qwen-image-edit, or "
         "qwen-image-21."},
        {"sam", {"sam-segmentation"}, "Manifest engine mismatch: family=sam expects sam-segmentation."},
        {"falcon",
         {"falcon-perception"},
         "Manifest engine mismatch: family=falcon expects falcon-perception."},
        {"terramind",
         {"terramind-flood", "terramind-fire"},
         "Manifest engine mismatch: family=terramind expects a TerraMind task engine."},
        {"tessera", {"tessera"}, "Manifest engine mismatch: family=tessera expects tessera."},
        {"olmoearth", {"olmoearth"}, "Manifest engine mismatch: family=olmoearth expects olmoearth."},
        {"face", {"insightface"}, "Manifest engine mismatch: family=face expects insightface."},
        {"tts",
         {"qwen3-tts", "varidi-tts", "breeze-tts", "drama3-tts"},
         "Manifest engine mismatch: family=tts expects qwen3-tts, breeze-tts, varidi-tts, or drama3-tts."},
        {"asr",
         {"qwen3-asr", "parakeet-asr", "rarezad-asr", "rud-uzozizarir-asr", "nemotron-transcribe-asr",
          "sortformer"},
         "Manifest engine mismatch: family=asr expects qwen3-asr, parakeet-asr, rarezad-asr, or sortformer."},
        {"embed",
         {"qwen3-embedding", "embeddinggemma2-coreml", "embeddinggemma2"},
         "Manifest engine mismatch: family=embed expects qwen3-embedding, embeddinggemma2, or "
         "embeddinggemma2-coreml."},
        {"privacy",
         {"openai-privacy-filter"},
         "Manifest engine mismatch: family=privacy expects openai-privacy-filter."},
        {"code",
         {"qwen3.5-hybrid-moe", "qwen3-coder", "north-mini-code"},
         "Manifest engine mismatch: family=code expects qwen3-coder, north-mini-code, or "
         "qwen3.5-hybrid-moe."},
        {"ocr",
         {"qwen3.5-hybrid-moe", "lighton-ocr", "unlimited-ocr"},
         "Manifest engine mismatch: family=ocr expects lighton-ocr, unlimited-ocr, or qwen3.5-hybrid-moe."},
        {"audio",
         {"ap-bwe", "auk", "universr"},
         "Manifest engine mismatch: family=audio expects ap-bwe, universr, or auk."},
        {"music",
         {"ace-step", "minimax-music3", "yue2", "sheetsage2", "magenta-rt2", "muscriptor", "bs-roformer"},
         "Manifest engine mismatch: family=music expects ace-step, minimax-music3, yue2, sheetsage2, "
         "bs-roformer, "
         "magenta-rt2, or muscriptor."},
        {"sfx", {"woosh", "mmaudio"}, "Manifest engine mismatch: family=sfx expects woosh or mmaudio."},
        {"video",
         {"ltx-video", "wan-video", "minimax-h3"},
         "Manifest engine mismatch: family=video expects ltx-video, wan-video, or minimax-h3."},
        {"tavi", {"tavi-chat"}, "Manifest engine mismatch: family=tavi expects tavi-chat."},
    };
    return rules;
}

void checkQuantization(const Manifest& manifest, std::vector<std::string>& warnings,
                       std::vector<std::string>& errors) {
    if (!manifest.precision) {
        errors.emplace_back("Manifest missing precision.");
        return;
    }
    const std::string precision(toString(*manifest.precision));
    static const std::vector<std::string_view> quantized = {"int1", "int2", "int3", "int4", "int6", "int8"};
    if (!contains(quantized, precision)) {
        if (manifest.quantization) {
            warnings.push_back("Manifest includes quantization metadata but precision=" + precision + ".");
        }
        return;
    }
    if (!manifest.quantization) {
        // Only these engines cannot infer their quantization from the weights themselves.
        static const std::vector<std::string_view> engines = {
            "flux1", "flux2-klein", "zimage-turbo", "ideogram-4", "laguna", "qwen3.5-hybrid-moe"};
        if (manifest.engine && contains(engines, engineName(manifest))) {
            errors.push_back("Quantized precision (" + precision + ") requires quantization metadata.");
        }
        return;
    }
    const auto& q = *manifest.quantization;
    if (!q.bits) {
        errors.push_back("Quantized precision (" + precision + ") requires quantization.bits.");
    } else if (*q.bits < 1 || *q.bits > 8) {
        errors.push_back("Invalid quantization.bits=" + std::to_string(*q.bits) + " (expected 1\u20138).");
    }
    if (!q.groupSize) {
        errors.push_back("Quantized precision (" + precision + ") requires quantization.groupSize.");
    } else if (*q.groupSize <= 0) {
        errors.push_back("Invalid quantization.groupSize=" + std::to_string(*q.groupSize) +
                         " (expected > 0).");
    }
    if (q.svdResidualRank && *q.svdResidualRank < 0) {
        errors.push_back("Invalid quantization.svdResidualRank=" + std::to_string(*q.svdResidualRank) +
                         " (expected >= 0).");
    }
    if (q.svdMaxLayers && *q.svdMaxLayers < 0) {
        errors.push_back("Invalid quantization.svdMaxLayers=" + std::to_string(*q.svdMaxLayers) +
                         " (expected >= 0).");
    }
}

void checkComponents(const Manifest& manifest, std::vector<std::string>& errors) {
    const bool optional = componentsAreOptional(manifest);
    if (!manifest.components) {
        if (!optional) {
            errors.emplace_back("Manifest missing components.");
        }
        return;
    }
    const auto& components = *manifest.components;
    if (!components.tokenizer) {
        errors.emplace_back("Manifest components missing tokenizer.");
    }
    if (isVisionOnly(manifest) || optional) {
        return;
    }
    if (!components.textEncoder) {
        errors.emplace_back("Manifest components missing text_encoder.");
    }
    const bool image = isImageGeneration(manifest);
    if (image && !components.transformer) {
        errors.emplace_back("Manifest components missing transformer.");
    }
    const std::string_view engine = engineName(manifest);
    if (engine == "ideogram-4" && !components.unconditionalTransformer) {
        errors.emplace_back("Manifest components missing unconditional_transformer.");
    }
    if (!image || engine == "hidream-o1" || engine == "sensenova-u1.5") {
        return;
    }
    if (!components.vae) {
        errors.emplace_back("Manifest components missing vae.");
    }
    if (engine == "nemotron-image" || engine == "minimax-z3-uzodi" || engine == "flux3-klein") {
        return;
    }
    if (!components.scheduler) {
        errors.emplace_back("Manifest components missing scheduler.");
    }
}

}  // namespace

void validateManifestSemantics(const Manifest& manifest, const std::optional<std::string>& expectedModelID,
                               std::vector<std::string>& warnings, std::vector<std::string>& errors) {
    if (expectedModelID && *expectedModelID != manifest.id) {
        const auto expectedSpec = ManagedModelCatalog::spec(*expectedModelID);
        const bool compatible =
            expectedSpec && std::find(expectedSpec->resolutionFallbackIDs().begin(),
                                      expectedSpec->resolutionFallbackIDs().end(),
                                      manifest.id) != expectedSpec->resolutionFallbackIDs().end();
        if (compatible) {
            warnings.push_back("Resolved compatible manifest id: requested=" + *expectedModelID +
                               " installed=" + manifest.id);
        } else {
            errors.push_back("Manifest id mismatch: expected=" + *expectedModelID + " found=" + manifest.id);
        }
    }
    if (manifest.schemaVersion > supportedSchemaVersion) {
        warnings.push_back("Manifest schemaVersion=" + std::to_string(manifest.schemaVersion) +
                           " is newer than this build supports (" + std::to_string(supportedSchemaVersion) +
                           ").");
    }
    if (const auto family = inferFamily(manifest.id);
        family && manifest.family && *family != *manifest.family) {
        warnings.push_back("Manifest family mismatch: id implies " + std::string(toString(*family)) +
                           " but manifest says " + std::string(toString(*manifest.family)) + ".");
    }
    if (const auto tier = inferTier(manifest.id); tier && manifest.tier && *tier != *manifest.tier) {
        warnings.push_back("Manifest tier mismatch: id implies " + std::string(toString(*tier)) +
                           " but manifest says " + std::string(toString(*manifest.tier)) + ".");
    }
    if (manifest.family && manifest.engine) {
        const std::string_view family = toString(*manifest.family);
        for (const EngineRule& rule : engineRules()) {
            if (rule.family == family && !contains(rule.engines, engineName(manifest))) {
                warnings.emplace_back(rule.message);
            }
        }
    }
    checkQuantization(manifest, warnings, errors);
    if (!manifest.engine) {
        errors.emplace_back("Manifest missing engine.");
    }
    if (!manifest.family) {
        errors.emplace_back("Manifest missing family.");
    }
    if (!manifest.tier) {
        errors.emplace_back("Manifest missing tier.");
    }
    if (!manifest.variant) {
        errors.emplace_back("Manifest missing variant.");
    }
    if (!manifest.supports) {
        errors.emplace_back("Manifest missing supports[] capabilities.");
    }
    checkComponents(manifest, errors);
}

std::optional<ZandrelModelManifest::Family> inferFamily(std::string_view id) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> prefixes{{
        {"image-flux1-", "flux1"},
        {"image-klein-", "klein"},
        {"image-flux2-", "klein"},
        {"image-zimage-", "zimage"},
        {"image-hidream-", "hidream"},
        {"image-sensenova-", "sensenova"},
        {"image-krea2-", "krea"},
        {"image-qwen-edit-", "qwen"},
        {"image-ideogram4-", "ideogram"},
        {"text-chat-laguna-", "laguna"},
        {"vision-segment-", "sam"},
        {"vision-ground-", "falcon"},
        {"vision-flood-", "terramind"},
        {"vision-fire-", "terramind"},
        {"vision-embed-tessera-", "tessera"},
        {"vision-embed-olmoearth-", "olmoearth"},
        {"vision-face-", "face"},
        {"vision-geometry-", "geometry"},
        {"vision-depth-", "depth"},
        {"image-3d-", "3d"},
        {"speech-tts-", "tts"},
        {"speech-asr-", "asr"},
        {"speech-diarization-", "asr"},
        {"text-embed-", "embed"},
        {"text-anonymize-", "privacy"},
        {"text-code-", "code"},
        {"vision-ocr-", "ocr"},
        {"music-", "music"},
        {"sfx-", "sfx"},
        {"video-", "video"},
        {"text-chat-tavi-", "tavi"},
    }};
    for (const auto& [prefix, family] : prefixes) {
        if (id.starts_with(prefix)) {
            return fromString<ManifestFamily>(family);
        }
    }
    static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> exact = {
        {{"text-chat-gemma4", "text-chat-gemma4-nano", "text-chat-gemma4-max", "text-chat-gemma4-turbo",
          "text-chat-gemma4-12b", "text-chat-gemma4-12b-4bit", "text-encoder-ltx-gemma3-12b-4bit",
          "vision-chat-gemma4-12b"},
         "gemma"},
        {{"text-chat-lfm25-a1b-8bit", "text-chat-lfm25-1.2b-bf16", "text-chat-lfm25-1.2b-qad-4bit",
          "text-chat-lfm25-2.6b-4bit", "text-chat-lfm25-2.6b-qad-4bit", "vision-chat-lfm25-3b-8bit",
          "vision-chat-lfm25-3b-bf16", "text-chat-lfm25-a1b-dspark", "text-chat-lfm25-1.2b-dspark",
          "text-chat-lfm25-2.6b-dspark", "vision-chat-lfm25-3b-dspark"},
         "liquid"},
        {{"text-chat-q36-nano", "text-chat-q36-nano-gguf", "vision-chat-q38-27b", "vision-chat-q38-27b-4bit",
          "vision-chat-q38-flash-next-mixed", "vision-chat-q38-flash-next-3bit",
          "vision-chat-q38-flash-next-3bit-native-ple", "vision-chat-q38-flash-next-4bit"},
         "qwen"},
    };
    for (const auto& [ids, family] : exact) {
        if (contains(ids, id)) {
            return fromString<ManifestFamily>(family);
        }
    }
    return std::nullopt;
}

std::optional<ZandrelModelManifest::Tier> inferTier(std::string_view id) {
    for (const std::string_view tier : {"nano", "tiny", "small", "medium", "large", "max", "base"}) {
        if (id.ends_with("-" + std::string(tier))) {
            return fromString<ManifestTier>(tier);
        }
    }
    return std::nullopt;
}

}  // namespace zandrel::ZandrelModelManifestSemantics
