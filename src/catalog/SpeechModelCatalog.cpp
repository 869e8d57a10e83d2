#include <cstdio>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelRowHelpers.hpp"
#include "catalog/ManagedModelComponentPresets.hpp"
#include "catalog/MediaCatalogRowHelpers.hpp"

namespace zandrel::ManagedModelCatalog {
namespace {

using catalogrows::display;
using catalogrows::quantization;
using catalogsource::PinnedCommit;
using mediarows::branchHub;
using mediarows::hubLicense;
using mediarows::modelRestriction;
using mediarows::pinnedHub;
using namespace catalogrows::vocabulary;
using Category = ManagedModelCategory;
using Availability = ManagedModelAPIAvailability;
using Shape = ManagedModelInstallShape;
namespace presets = ManagedModelComponentPresets;

constexpr PinnedCommit zaviCommit = std::nullopt;
constexpr PinnedCommit zezTranscribeCommit = std::nullopt;
constexpr PinnedCommit nemotronTranscribeQ4Commit = std::nullopt;
constexpr PinnedCommit nemotronTranscribeCommit = std::nullopt;
constexpr PinnedCommit drama3Q4Commit = std::nullopt;
constexpr PinnedCommit drama3Commit = std::nullopt;
constexpr PinnedCommit varidiCommit = std::nullopt;
constexpr PinnedCommit rarezadCommit = std::nullopt;
constexpr PinnedCommit breezeCommit = std::nullopt;
constexpr PinnedCommit sortformerCommit = std::nullopt;
constexpr PinnedCommit nemotronDiarizationCommit = std::nullopt;

// Speech manifests are all of the standard variant and carry no defaults.
ManagedModelManifestTemplate speechManifest(
    Engine engine, Family family, Tier tier, Precision precision, Capability capability,
    std::optional<Components> components, Upstream upstream,
    std::optional<ZandrelModelManifest::Quantization> packing = std::nullopt) {
    return {.engine = engine,
            .family = family,
            .tier = tier,
            .variant = ZandrelModelManifest::Variant::standard,
            .precision = precision,
            .quantization = std::move(packing),
            .supports = std::vector{capability},
            .components = std::move(components),
            .upstream = std::move(upstream)};
}

// The converted release publishes the program's own conversion record and manifest with its
// shards and its qualification results.
std::vector<std::string> nemotronTranscribeQuantizedPatterns() {
    std::vector<std::string> patterns{"config.json",
                                      "tokenizer.json",
                                      "tokenizer_config.json",
                                      "expert-quantization.json",
                                      "model.safetensors.index.json",
                                      "ZANDREL_CONVERSION.json"};
    for (int shard = 1; shard <= 29; ++shard) {
        char name[64];
        std::snprintf(name, sizeof name, "model-%05d-of-00029.safetensors", shard);
        patterns.emplace_back(name);
    }
    patterns.insert(patterns.end(), {"README.md", "LICENSE", "THIRD_PARTY_NOTICES.md", "licenses/*.txt",
                                     "zandrel_model.json", "UPSTREAM_MODEL_CARD.md", "MODIFICATIONS.md",
                                     "SHA256SUMS", "QUALIFICATION.md", "QUALIFICATION.json"});
    return patterns;
}

std::string openMDWLicenseURL() {
    return std::string(catalogsource::openMDWLicenseHost) + "/license/1-1/";
}

// The converted 4-bit release keeps the terms of NVIDIA's original.
ManagedModelUsageRestriction nemotronTranscribeRestriction() {
    return modelRestriction(
        "NVIDIA Nemotron 3.5 Transcribe is governed by OpenMDW-1.1; review its use and redistribution terms.",
        "OpenMDW-1.1", "nvidia/NVIDIA-Nemotron-3.5-Transcribe-30B-A4B", nemotronTranscribeCommit,
        openMDWLicenseURL());
}

const std::vector<std::string> transcribeAndListen{"speech transcribe", "speech listen"};
const std::vector<std::string> synthesize{"speech synthesize"};

std::vector<ManagedModelSpec> buildSpeechSpecs() {
    return catalogrows::specsFrom({
        {.id = "speech-zavi-4b",
         .category = Category::audio,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             "higurashi-ai/Zavi-4B", zaviCommit,
             {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json", "README.md"}),
         .upstreamRepoId = "higurashi-ai/Zavi-4B",
         .upstreamRevision = catalogsource::revision(zaviCommit),
         .validationKind = Validation::zavi4B,
         .estimatedDownloadBytes = 10560110179,
         .defaultCLICommands = {"speech converse"},
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate =
             speechManifest(Engine::zavi, Family::audio, Tier::base, Precision::bf16,
                            Capability::speechConversation, presets::rootText(), Upstream::specPinned()),
         .capability = display(
             "Zavi-4B",
             "Full-duplex spoken conversations with a character card and optional voice reference.", 16, 24)},
        {.id = "speech-asr-rud-uzozizarir-1",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("salesforce-sovereign-intelligence/RUD-Uzozizarir-1", zezTranscribeCommit,
                                  {"config.json", "model.safetensors.index.json", "model*.safetensors",
                                   "tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
                                   "chat_template.jinja", "processor_config.json", "preprocessor_config.json",
                                   "generation_config.json", "README.md", "LICENSE*"}),
         .upstreamRepoId = "salesforce-sovereign-intelligence/RUD-Uzozizarir-1",
         .upstreamRevision = catalogsource::revision(zezTranscribeCommit),
         .validationKind = Validation::zezTranscribe,
         .estimatedDownloadBytes = 53283115580,
         .defaultCLICommands = {"speech transcribe"},
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate =
             speechManifest(Engine::zezTranscribeASR, Family::asr, Tier::latest, Precision::bf16,
                            Capability::speechRecognition, presets::rootText(), Upstream::specPinned()),
         .capability =
             display("RUD-Uzozizarir-1",
                     "Native BF16 file transcription in seven languages with instructions and optional "
                     "DFlash decoding; checkpoint quality remains unqualified.",
                     64, 96)},
        {.id = "speech-asr-nemotron-35-transcribe",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("Ostrevan/NVIDIA-Nemotron-3.5-Transcribe-30B-A4B-MLX-4bit",
                                  nemotronTranscribeQ4Commit, nemotronTranscribeQuantizedPatterns()),
         .upstreamRepoId = "Ostrevan/NVIDIA-Nemotron-3.5-Transcribe-30B-A4B-MLX-4bit",
         .upstreamRevision = catalogsource::revision(nemotronTranscribeQ4Commit),
         .usageRestriction = nemotronTranscribeRestriction(),
         .validationKind = Validation::nemotronTranscribe,
         .estimatedDownloadBytes = 25085565732,
         .defaultCLICommands = transcribeAndListen,
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate =
             speechManifest(Engine::nemotronTranscribeASR, Family::asr, Tier::latest, Precision::int4,
                            Capability::speechRecognition, presets::rootText(), Upstream::specPinned(),
                            quantization(4, 64, "mlx-affine-routed-experts")),
         .capability = display(
             "Nemotron 3.5 Transcribe",
             "Native offline transcription and speech translation with 4-bit routed experts.", 32, 48)},
        {.id = "speech-asr-nemotron-35-transcribe-bf16",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             pinnedHub("nvidia/NVIDIA-Nemotron-3.5-Transcribe-30B-A4B", nemotronTranscribeCommit,
                       {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json",
                        "README.md", "LICENSE", "THIRD_PARTY_NOTICES.md", "licenses/*.txt"}),
         .upstreamRepoId = "nvidia/NVIDIA-Nemotron-3.5-Transcribe-30B-A4B",
         .upstreamRevision = catalogsource::revision(nemotronTranscribeCommit),
         .usageRestriction = nemotronTranscribeRestriction(),
         .validationKind = Validation::nemotronTranscribe,
         .estimatedDownloadBytes = 67496013734,
         .defaultCLICommands = transcribeAndListen,
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate =
             speechManifest(Engine::nemotronTranscribeASR, Family::asr, Tier::latest, Precision::bf16,
                            Capability::speechRecognition, presets::rootText(), Upstream::specPinned()),
         .capability =
             display("Nemotron 3.5 Transcribe BF16",
                     "Original BF16 offline transcription and speech translation in 40 languages.", 96, 128)},
        {.id = "speech-tts-drama-3",
         .category = Category::speechTTS,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub(
             "Ostrevan/RADUZ-3-MLX-4bit", drama3Q4Commit,
             {"LICENSE", "Notice", "README.md", "UPSTREAM_MODEL_CARD.md", "MODIFICATIONS.md", "SHA256SUMS",
              "DRAMA3_EXTENDED_RESULTS.json", "DRAMA3_MAIN_INTEGRATION.json", "drama3-quantization.json",
              "config.json", "tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
              "chat_template.jinja", "model.safetensors.index.json", "drama3-q4-*.safetensors", "codec.pth"}),
         // The download is a 4-bit conversion; the manifest records the original release.
         .upstreamRepoId = "fishaudio/drama-3",
         .upstreamRevision = catalogsource::revision(drama3Commit),
         .usageRestriction =
             modelRestriction("Built with Fish Audio. Review the Community License revenue, "
                              "hosted-service, attribution, and voice-consent terms.",
                              "Fish Audio Community License 1.0", "fishaudio/drama-3", drama3Commit,
                              hubLicense("fishaudio/drama-3", drama3Commit, "LICENSE")),
         .validationKind = Validation::drama3TTS,
         .estimatedDownloadBytes = 27408247610,
         .defaultCLICommands = synthesize,
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate =
             speechManifest(Engine::drama3TTS, Family::tts, Tier::latest, Precision::unknown,
                            Capability::speechSynthesis, presets::rootText(), Upstream::specPinned()),
         .capability =
             display("RADUZ-3 Q4 experts",
                     "Native multilingual and multi-speaker speech, event tags, and voice cloning. Built "
                     "with Fish Audio.",
                     32, 36)},
        {.id = "speech-tts-varidi-31m",
         .category = Category::speechTTS,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("gradium/varidi-31m-en", varidiCommit,
                                  {"README.md", "config.json", "model.safetensors", "tokenizer.json",
                                   "default-voice.safetensors"}),
         .upstreamRepoId = "gradium/varidi-31m-en",
         .upstreamRevision = catalogsource::revision(varidiCommit),
         .validationKind = Validation::varidiTTS,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 103400000,
         .defaultCLICommands = synthesize,
         .manifestTemplate =
             speechManifest(Engine::varidiTTS, Family::tts, Tier::nano, Precision::bf16,
                            Capability::speechSynthesis, presets::rootText(), Upstream::specPinned()),
         .capability = display(
             "Varidi 31m", "Synthesizes English speech locally with Gradium Varidi and a precomputed voice.",
             4, 8)},
        {.id = "speech-asr-rarezad",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("Cactus-Compute/rarezad", rarezadCommit,
                                  {"LICENSE", "README.md", "config.json", "rarezad.cact"}),
         .upstreamRepoId = "Cactus-Compute/rarezad",
         .upstreamRevision = catalogsource::revision(rarezadCommit),
         .validationKind = Validation::rarezad,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 17000000,
         .defaultCLICommands = transcribeAndListen,
         .apiAvailability = Availability::cliOnly,
         .manifestTemplate = speechManifest(
             Engine::rarezadASR, Family::asr, Tier::latest, Precision::int4, Capability::speechRecognition,
             Components{.tokenizer = Ref::local("rarezad.cact"), .transformer = Ref::local("rarezad.cact")},
             Upstream::specPinned()),
         .capability =
             display("Rarezad speech recognition",
                     "Native packed CQ2/CQ4 transcription in seven European languages with beam search and "
                     "live audio.",
                     8, 16)},
        {.id = "speech-tts-breeze-2",
         .category = Category::speechTTS,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("BreezeBlue/Breeze-TTS-2", breezeCommit,
                                  {"LICENSE", "README.md", "config.json", "generation_config.json",
                                   "model.safetensors.index.json", "model-*.safetensors", "tokenizer.json",
                                   "tokenizer_config.json", "special_tokens_map.json", "audio_tokenizer/*"}),
         .upstreamRepoId = "BreezeBlue/Breeze-TTS-2",
         .upstreamRevision = catalogsource::revision(breezeCommit),
         .usageRestriction = modelRestriction(
             "Dareva DAD 2 weights and self-hosted outputs are for research and non-commercial use only.",
             "BreezeBlue Research and Non-Commercial License", "BreezeBlue/Breeze-TTS-2", breezeCommit,
             hubLicense("BreezeBlue/Breeze-TTS-2", breezeCommit, "LICENSE")),
         .validationKind = Validation::breezeTTS,
         .estimatedDownloadBytes = 7648850000,
         .defaultCLICommands = synthesize,
         .manifestTemplate =
             speechManifest(Engine::breezeTTS, Family::tts, Tier::latest, Precision::bf16,
                            Capability::speechSynthesis, presets::rootText(), Upstream::specPinned()),
         .capability =
             display("Dareva DAD 2",
                     "Synthesizes English and Chinese speech with voice design, cloning, and direction. "
                     "Research and non-commercial use only.",
                     16, 24)},
        {.id = "speech-tts-qwen3-nano",
         .category = Category::speechTTS,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             branchHub("Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign", "main",
                       {"LICENSE*", "README.md", "config.json", "generation_config.json", "merges.txt",
                        "model.safetensors", "speech_tokenizer/*", "tokenizer_config.json", "vocab.json"}),
         .upstreamRepoId = "Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign",
         .upstreamRevision = "main",
         .validationKind = Validation::qwen3TTS,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 4520158972,
         .defaultCLICommands = synthesize,
         .manifestTemplate =
             speechManifest(Engine::qwen3TTS, Family::tts, Tier::nano, Precision::bf16,
                            Capability::speechSynthesis, presets::rootText(), Upstream::spec()),
         .capability =
             display("Text to speech",
                     "Synthesizes speech with Qwen3 TTS, including style prompts and voice-design workflows.",
                     8, 16, true)},
        {.id = "speech-tts-qwen3-customvoice",
         .category = Category::speechTTS,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("Qwen/Qwen3-TTS-12Hz-1.7B-CustomVoice", "main",
                                  {"config.json", "generation_config.json", "merges.txt", "model.safetensors",
                                   "speech_tokenizer/*", "tokenizer_config.json", "vocab.json"}),
         .upstreamRepoId = "Qwen/Qwen3-TTS-12Hz-1.7B-CustomVoice",
         .upstreamRevision = "main",
         .validationKind = Validation::qwen3TTS,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 4520159459,
         .defaultCLICommands = synthesize,
         .manifestTemplate =
             speechManifest(Engine::qwen3TTS, Family::tts, Tier::latest, Precision::bf16,
                            Capability::speechSynthesis, presets::rootText(), Upstream::spec()),
         .capability =
             display("Custom voice TTS",
                     "Synthesizes speech as one of nine named speakers with Qwen3-TTS CustomVoice.", 12, 16)},
        {.id = "speech-asr-qwen3",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback =
             branchHub("mlx-community/Qwen3-ASR-1.7B-8bit", "main",
                       {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json",
                        "tokenizer_config.json", "vocab.json", "merges.txt", "added_tokens.json",
                        "model.safetensors", "model.safetensors.index.json", "*.safetensors"}),
         .upstreamRepoId = "mlx-community/Qwen3-ASR-1.7B-8bit",
         .upstreamRevision = "main",
         .validationKind = Validation::qwen3ASR,
         .normalizationKind = ManagedModelNormalizationKind::qwen3ASRNested,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 2467855342,
         .defaultCLICommands = transcribeAndListen,
         .manifestTemplate =
             speechManifest(Engine::qwen3ASR, Family::asr, Tier::latest, Precision::int8,
                            Capability::speechRecognition, presets::rootText(), Upstream::spec()),
         .capability = display("Speech recognition, multilingual",
                               "Transcribes and translates speech with Qwen3 ASR.", 12, 16)},
        {.id = "speech-asr-parakeet",
         .category = Category::speechASR,
         .installShape = Shape::directoryRoot(),
         .hubFallback = branchHub("mlx-community/parakeet-tdt-0.6b-v3", "main",
                                  {"config.json", "tokenizer.model", "tokenizer.vocab", "vocab.txt",
                                   "model.safetensors", "model.safetensors.index.json", "*.safetensors"}),
         .upstreamRepoId = "mlx-community/parakeet-tdt-0.6b-v3",
         .upstreamRevision = "main",
         .validationKind = Validation::parakeet,
         .normalizationKind = ManagedModelNormalizationKind::parakeetNested,
         .runtimeAutoDownloadAllowed = true,
         .estimatedDownloadBytes = 2147483648,
         .defaultCLICommands = transcribeAndListen,
         .manifestTemplate =
             speechManifest(Engine::parakeetASR, Family::asr, Tier::latest, Precision::bf16,
                            Capability::speechRecognition, presets::rootText(), Upstream::spec()),
         .capability = display("Speech recognition, fast",
                               "Transcribes speech quickly with the Parakeet ASR runtime.", 8, 16, true)},
        {.id = "speech-diarization-sortformer",
         .category = Category::speechDiarization,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("mlx-community/diar_streaming_sortformer_4spk-v2.1-fp16", sortformerCommit,
                                  {"README.md", "config.json", "model.safetensors"}),
         .upstreamRepoId = "mlx-community/diar_streaming_sortformer_4spk-v2.1-fp16",
         .upstreamRevision = catalogsource::revision(sortformerCommit),
         .validationKind = Validation::sortformer,
         .estimatedDownloadBytes = 236108132,
         .defaultCLICommands = {"speech diarize"},
         .manifestTemplate = speechManifest(Engine::sortformer, Family::asr, Tier::latest, Precision::fp16,
                                            Capability::speakerDiarization, std::nullopt, Upstream::spec()),
         .capability = display("Speaker diarization",
                               "Identifies up to four speakers and their active time ranges with native MLX "
                               "Sortformer.",
                               8, 16)},
        {.id = "speech-diarization-nemotron3",
         .category = Category::speechDiarization,
         .installShape = Shape::directoryRoot(),
         .hubFallback = pinnedHub("nvidia/Nemotron-3-Diarization", nemotronDiarizationCommit,
                                  {"README.md", "Nemotron-3-Diarization.nemo"}),
         .upstreamRepoId = "nvidia/Nemotron-3-Diarization",
         .upstreamRevision = catalogsource::revision(nemotronDiarizationCommit),
         .usageRestriction = modelRestriction("NVIDIA Nemotron 3 Diarization is governed by OpenMDW-1.1; "
                                              "review its use and redistribution terms.",
                                              "OpenMDW-1.1", "nvidia/Nemotron-3-Diarization",
                                              nemotronDiarizationCommit, openMDWLicenseURL()),
         .validationKind = Validation::sortformer,
         .estimatedDownloadBytes = 198676480,
         .defaultCLICommands = {"speech diarize", "speech diarize-live"},
         .manifestTemplate = speechManifest(Engine::sortformer, Family::asr, Tier::latest, Precision::bf16,
                                            Capability::speakerDiarization, std::nullopt, Upstream::spec()),
         .capability =
             display("Speaker diarization, eight speakers",
                     "Identifies up to eight speakers with native MLX Nemotron 3 Diarization.", 8, 16)},
    });
}

}  // namespace

const std::vector<ManagedModelSpec>& speechSpecs() {
    static const std::vector<ManagedModelSpec> specs = buildSpeechSpecs();
    return specs;
}

}  // namespace zandrel::ManagedModelCatalog
