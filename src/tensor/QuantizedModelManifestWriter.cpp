#include "tensor/QuantizedModelManifestWriter.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace zandrel {

namespace {

using E = ZandrelModelManifest::Engine;
using F = ZandrelModelManifest::Family;
using C = ZandrelModelManifest::Capability;
using Defaults = ZandrelModelManifest::Defaults;

// What an engine brings when the input manifest says nothing.
struct EngineDefaults {
    E engine;
    F family;
    std::vector<C> capabilities;
    std::optional<Defaults> defaults;
};

const std::vector<EngineDefaults>& engineTable() {
    static const std::vector<EngineDefaults> table = {
        {E::nemotronImage, F::nemotronImage, {C::txt2img}, Defaults{1, 1.0, std::nullopt}},
        {E::miniMaxH3Image, F::h3Image, {C::txt2img, C::referenceEdit}, Defaults{6, 1.0, std::nullopt}},
        {E::flux3, F::flux3, {C::txt2img, C::referenceEdit}, Defaults{16, 1.0, std::nullopt}},
        {E::rivo, F::rivo, {C::textDecision}, std::nullopt},
        {E::dizu, F::dizu, {C::textDecision}, std::nullopt},
        {E::dezozid, F::dezozid, {C::textExtraction}, std::nullopt},
        {E::d1, F::d1, {C::textDecision}, std::nullopt},
        {E::gliner25Decide, F::gliner, {C::textClassification, C::textExtraction}, std::nullopt},
        {E::flux1, F::flux1, {C::txt2img, C::loraInference}, Defaults{28, 3.5, std::nullopt}},
        {E::flux2Klein,
         F::klein,
         {C::txt2img, C::referenceEdit, C::loraInference},
         Defaults{4, 1.0, std::nullopt}},
        {E::zimageTurbo,
         F::zimage,
         {C::txt2img, C::img2img, C::loraInference},
         Defaults{4, 1.0, std::nullopt}},
        {E::hidreamO1,
         F::hidream,
         {C::txt2img, C::referenceEdit, C::subjectPersonalization},
         Defaults{28, 0.0, std::nullopt}},
        {E::senseNovaU15,
         F::senseNova,
         {C::txt2img, C::img2img, C::referenceEdit, C::subjectPersonalization},
         Defaults{50, 4.0, 3.0}},
        {E::krea2, F::krea, {C::txt2img}, Defaults{8, 0.0, static_cast<double>(1.15F)}},
        {E::qwenImage21, F::qwen, {C::txt2img, C::referenceEdit}, Defaults{40, 1.0, std::nullopt}},
        {E::qwenImageEdit, F::qwen, {C::referenceEdit}, Defaults{40, 4.0, std::nullopt}},
        {E::ideogram4, F::ideogram, {C::txt2img}, Defaults{20, 7.0, std::nullopt}},
        {E::gemma4, F::gemma, {C::chat}, std::nullopt},
        {E::lfm2, F::liquid, {C::chat}, std::nullopt},
        {E::vozed, F::vozed, {C::chat, C::codeGeneration}, std::nullopt},
        {E::laguna, F::laguna, {C::chat, C::codeGeneration}, std::nullopt},
        {E::qwen35HybridMoE, F::qwen, {C::chat}, std::nullopt},
        {E::samSegmentation, F::sam, {C::visionSegmentation, C::visionTracking}, std::nullopt},
        {E::falconPerception,
         F::falcon,
         {C::visionGrounding, C::visionDetection, C::visionSegmentation},
         std::nullopt},
        {E::terramindFlood, F::terramind, {C::floodSegmentation}, std::nullopt},
        {E::terramindFire, F::terramind, {C::fireSegmentation}, std::nullopt},
        {E::tessera, F::tessera, {C::earthObservationEmbedding}, std::nullopt},
        {E::olmoEarth, F::olmoEarth, {C::earthObservationEmbedding}, std::nullopt},
        {E::insightFace,
         F::face,
         {C::faceDetection, C::faceLandmarks, C::faceEmbedding, C::faceVerification},
         std::nullopt},
        {E::moge2,
         F::geometry,
         {C::metricDepth, C::surfaceNormals, C::pointMap, C::cameraIntrinsics, C::pointCloud},
         std::nullopt},
        {E::videoDepthAnything, F::depth, {C::temporalDepth}, std::nullopt},
        {E::depthAnything3,
         F::geometry,
         {C::relativeDepth, C::cameraIntrinsics, C::cameraExtrinsics, C::pointCloud},
         std::nullopt},
        {E::marigoldV2, F::depth, {C::relativeDepth}, std::nullopt},
        {E::tripoSR, F::threeD, {C::imageTo3D, C::meshGeneration}, std::nullopt},
        {E::instantMesh, F::threeD, {C::multiViewReconstruction, C::meshGeneration}, std::nullopt},
        {E::trellis2, F::threeD, {C::imageTo3D, C::meshGeneration}, std::nullopt},
        {E::qwen3TTS, F::tts, {C::speechSynthesis}, std::nullopt},
        {E::varidiTTS, F::tts, {C::speechSynthesis}, std::nullopt},
        {E::breezeTTS, F::tts, {C::speechSynthesis}, std::nullopt},
        {E::zavi, F::audio, {C::speechConversation}, std::nullopt},
        {E::drama3TTS, F::tts, {C::speechSynthesis}, std::nullopt},
        {E::qwen3ASR, F::asr, {C::speechRecognition}, std::nullopt},
        {E::parakeetASR, F::asr, {C::speechRecognition}, std::nullopt},
        {E::rarezadASR, F::asr, {C::speechRecognition}, std::nullopt},
        {E::zezTranscribeASR, F::asr, {C::speechRecognition}, std::nullopt},
        {E::nemotronTranscribeASR, F::asr, {C::speechRecognition}, std::nullopt},
        {E::sortformer, F::asr, {C::speakerDiarization}, std::nullopt},
        {E::qwen3Embedding, F::embed, {C::textEmbedding}, std::nullopt},
        {E::pplxEmbedV2, F::embed, {C::textEmbedding}, std::nullopt},
        {E::embeddingGemma2CoreML, F::embed, {C::textEmbedding}, std::nullopt},
        {E::embeddingGemma2, F::embed, {C::textEmbedding}, std::nullopt},
        {E::openAIPrivacyFilter, F::privacy, {C::textAnonymization}, std::nullopt},
        {E::qwen3Coder, F::code, {C::chat, C::codeGeneration}, std::nullopt},
        {E::northMiniCode, F::code, {C::chat, C::codeGeneration}, std::nullopt},
        {E::lightOnOCR, F::ocr, {C::visionOCR}, std::nullopt},
        {E::unlimitedOCR, F::ocr, {C::visionOCR}, std::nullopt},
        {E::aceStep, F::music, {C::musicGeneration}, Defaults{8, 1.0, std::nullopt}},
        {E::miniMaxMusic3, F::music, {C::musicGeneration}, Defaults{30, 1.7, std::nullopt}},
        {E::yue2, F::music, {C::musicGeneration}, Defaults{32, 1.0, std::nullopt}},
        {E::sheetSage2, F::music, {C::musicTranscription}, std::nullopt},
        {E::ondrava2, F::music, {C::musicGeneration}, Defaults{8, 1.0, std::nullopt}},
        {E::muScriptor, F::music, {C::musicTranscription}, std::nullopt},
        {E::roFormer, F::music, {C::musicSeparation}, std::nullopt},
        {E::apBWE, F::audio, {C::audioEnhancement}, std::nullopt},
        {E::auk, F::audio, {}, std::nullopt},
        {E::univerSR, F::audio, {C::audioEnhancement}, std::nullopt},
        {E::woosh, F::sfx, {C::soundEffectGeneration}, std::nullopt},
        {E::mmaudio, F::sfx, {C::soundEffectGeneration, C::videoToAudioGeneration}, std::nullopt},
        {E::ltxVideo, F::video, {C::videoGeneration}, Defaults{8, 1.0, std::nullopt}},
        {E::wanVideo, F::video, {C::videoGeneration}, Defaults{40, 5.0, 5.0}},
        {E::miniMaxH3, F::video, {C::videoGeneration}, Defaults{31, 1.0, 12.0}},
        {E::cosmos3Edge,
         F::video,
         {C::videoGeneration, C::actionGeneration, C::worldSimulation, C::visionReasoning},
         Defaults{35, 6.0, 10.0}},
        {E::cosmos3Super, F::cosmos, {C::txt2img}, Defaults{4, 1.0, std::nullopt}},
        {E::taviChat, F::tavi, {C::chat}, std::nullopt},
        {E::deepseekV4Flash, F::deepseek, {C::chat}, std::nullopt},
        {E::rereded2, F::rereded, {C::chat, C::codeGeneration, C::visionChat}, std::nullopt},
        {E::rereded, F::rereded, {C::chat, C::codeGeneration}, std::nullopt},
        {E::museGlimmer, F::muse, {C::chat, C::codeGeneration, C::visionChat}, std::nullopt},
        {E::nemotronH, F::nemotron, {C::chat, C::codeGeneration}, std::nullopt},
        {E::nemotronOmni,
         F::nemotron,
         {C::chat, C::codeGeneration, C::visionChat, C::visionOCR, C::audioUnderstanding,
          C::videoUnderstanding, C::documentUnderstanding},
         std::nullopt},
    };
    return table;
}

const EngineDefaults* defaultsFor(E engine) {
    const auto& table = engineTable();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.engine == engine; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::optional<ZandrelModelManifest::Family> QuantizedModelManifestWriter::familyForID(const std::string& id) {
    static const std::array<std::pair<std::string_view, F>, 19> prefixes{{
        {"image-flux1-", F::flux1},
        {"image-klein-", F::klein},
        {"image-flux2-", F::klein},
        {"image-zimage-", F::zimage},
        {"image-hidream-", F::hidream},
        {"image-krea2-", F::krea},
        {"image-ideogram4-", F::ideogram},
        {"text-chat-laguna-", F::laguna},
        {"vision-segment-", F::sam},
        {"vision-ground-", F::falcon},
        {"vision-geometry-", F::geometry},
        {"vision-depth-", F::depth},
        {"image-3d-", F::threeD},
        {"speech-diarization-", F::asr},
        {"vision-fire-", F::terramind},
        {"vision-flood-", F::terramind},
        {"vision-embed-tessera-", F::tessera},
        {"vision-embed-olmoearth-", F::olmoEarth},
        {"text-code-north-mini", F::code},
    }};
    for (const auto& [prefix, family] : prefixes) {
        if (id.starts_with(prefix)) {
            return family;
        }
    }
    return std::nullopt;
}

std::optional<ZandrelModelManifest::Tier> QuantizedModelManifestWriter::tierForID(const std::string& id) {
    using T = ZandrelModelManifest::Tier;
    static const std::array<std::pair<std::string_view, T>, 7> suffixes{{
        {"-nano", T::nano},
        {"-tiny", T::tiny},
        {"-small", T::small},
        {"-medium", T::medium},
        {"-large", T::large},
        {"-max", T::max},
        {"-base", T::base},
    }};
    for (const auto& [suffix, tier] : suffixes) {
        if (id.ends_with(suffix)) {
            return tier;
        }
    }
    return std::nullopt;
}

ZandrelModelManifest::Precision QuantizedModelManifestWriter::precisionForBits(std::int64_t bits) {
    using P = ZandrelModelManifest::Precision;
    switch (bits) {
        case 1:
            return P::int1;
        case 2:
            return P::int2;
        case 4:
            return P::int4;
        case 6:
            return P::int6;
        case 8:
            return P::int8;
        default:
            return P::unknown;
    }
}

ZandrelModelManifest QuantizedModelManifestWriter::writeQuantizedModelManifest(
    ZandrelModelManifest::Engine engine, const std::filesystem::path& inputModelRoot,
    const std::filesystem::path& outputModelRoot, std::int64_t bits, std::int64_t groupSize,
    const std::string& scheme, std::optional<std::int64_t> svdResidualRank,
    const std::optional<std::vector<std::string>>& svdTargets, std::optional<std::int64_t> svdMaxLayers,
    std::chrono::system_clock::time_point createdAt) {
    const ZandrelModelManifest input = ZandrelModelManifest::loadRequired(inputModelRoot);
    const EngineDefaults* engineDefaults = defaultsFor(engine);

    ZandrelModelManifest output{.schemaVersion = 3, .id = input.id};
    // A trailing separator leaves an empty last component; the folder's own name is meant.
    const std::filesystem::path outputName = outputModelRoot.has_filename()
                                                 ? outputModelRoot.filename()
                                                 : outputModelRoot.parent_path().filename();
    if (!outputName.empty()) {
        output.id = outputName.string();
    }
    output.engine = input.engine ? input.engine : std::optional<E>(engine);
    output.family = input.family;
    if (!output.family) {
        output.family = familyForID(output.id);
    }
    if (!output.family && engineDefaults != nullptr) {
        output.family = engineDefaults->family;
    }
    output.tier = input.tier ? input.tier : tierForID(output.id);
    using V = ZandrelModelManifest::Variant;
    if (input.variant) {
        output.variant = input.variant;
    } else if (output.family == F::sam || output.family == F::falcon || output.family == F::geometry ||
               output.family == F::depth || output.family == F::threeD) {
        output.variant = V::standard;
    } else if (output.tier == ZandrelModelManifest::Tier::base) {
        output.variant = V::base;
    } else {
        output.variant = V::distilled;
    }
    output.precision = precisionForBits(bits);
    ZandrelModelManifest::Quantization quantization{.bits = bits, .groupSize = groupSize, .scheme = scheme};
    if (svdResidualRank && *svdResidualRank >= 1) {
        quantization.svdResidualRank = svdResidualRank;
        quantization.svdTargets = svdTargets;
        quantization.svdMaxLayers = svdMaxLayers;
    }
    output.quantization = quantization;
    std::vector<C> supports;
    if (input.supports) {
        supports = *input.supports;
    } else if (engineDefaults != nullptr) {
        supports = engineDefaults->capabilities;
    }
    // A quantized folder cannot be trained on.
    std::erase(supports, C::loraTraining);
    output.supports = supports;
    if (input.components) {
        output.components = input.components;
    } else {
        ZandrelModelManifest::Components components;
        components.tokenizer = ManifestComponentRef::local("tokenizer");
        components.textEncoder = ManifestComponentRef::local("text_encoder");
        components.transformer = ManifestComponentRef::local("transformer");
        components.vae = ManifestComponentRef::local("vae");
        components.scheduler = ManifestComponentRef::local("scheduler");
        output.components = components;
    }
    if (input.defaults) {
        output.defaults = input.defaults;
    } else if (engineDefaults != nullptr) {
        output.defaults = engineDefaults->defaults;
    }
    output.upstreamRepoId = input.upstreamRepoId;
    output.createdAt = createdAt;
    output.write(outputModelRoot);
    return output;
}

}  // namespace zandrel
