#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ManagedModelTemplateManifest.hpp"
#include "catalog/ModelFolderFixtures.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/Q35Resources.hpp"
#include "catalog/ZandrelModelManifestSemantics.hpp"
#include "catalog/ZandrelModelValidator.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedModelValidationKind;

using foldertest::touch;

std::string shardIndex(const std::vector<std::string>& shards) {
    std::string map;
    for (std::size_t i = 0; i < shards.size(); ++i) {
        map += (i ? "," : "") + std::string("\"t") + std::to_string(i) + "\":\"" + shards[i] + "\"";
    }
    return "{\"weight_map\":{" + map + "}}";
}

ManagedModelSpec makeSpec(Kind kind, std::string id = "text-chat-fixture",
                          ManagedModelInstallShape shape = ManagedModelInstallShape::directoryRoot(),
                          std::optional<HubFallbackConfig> hub = std::nullopt) {
    ManagedModelSpec::Fields fields;
    fields.id = std::move(id);
    fields.validationKind = kind;
    fields.installShape = std::move(shape);
    fields.hubFallback = std::move(hub);
    return ManagedModelSpec(std::move(fields));
}

// A complete folder of one layout, and for each required file the path reported once it is gone.
struct LayoutCase {
    Kind kind;
    std::string id;
    std::string prefix;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> removedAndReported;
    // Written to every "*.index.json" of the folder; empty stands for two model shards.
    std::string index = {};
};

const std::string twoShardIndex =
    shardIndex({"model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"});
const std::vector<std::string> shardedChatCheckpoint = {"config.json",
                                                        "tokenizer.json",
                                                        "tokenizer_config.json",
                                                        "chat_template.jinja",
                                                        "model.safetensors.index.json",
                                                        "model-00001-of-00002.safetensors",
                                                        "model-00002-of-00002.safetensors"};

// "model-00001-of-000NN.safetensors" and onwards, or with `ofCount` false "model-00000.safetensors"
// and onwards.
std::vector<std::string> numberedShards(int count, bool ofCount = true) {
    std::vector<std::string> names;
    for (int shard = ofCount ? 1 : 0; shard <= (ofCount ? count : count - 1); ++shard) {
        char name[48];
        if (ofCount) {
            std::snprintf(name, sizeof name, "model-%05d-of-%05d.safetensors", shard, count);
        } else {
            std::snprintf(name, sizeof name, "model-%05d.safetensors", shard);
        }
        names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<LayoutCase> layoutCases() {
    const std::string missing = "Missing required file: ";
    return {
        {Kind::hfTextChat,
         "text-chat-fixture",
         missing,
         {"config.json", "model.safetensors.index.json", "model-00001-of-00002.safetensors",
          "model-00002-of-00002.safetensors", "tokenizer.json", "tokenizer_config.json"},
         {{"config.json", "config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"model.safetensors.index.json", "model.safetensors.index.json"},
          {"tokenizer.json", "tokenizer.json"},
          {"tokenizer_config.json", "tokenizer_config.json"}}},
        {Kind::flux2Klein,
         "image-klein-fixture",
         missing,
         {"model_index.json", "tokenizer/tokenizer_config.json", "text_encoder/config.json",
          "text_encoder/model.safetensors", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors", "vae/config.json",
          "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"},
         {{"model_index.json", "model_index.json"},
          {"text_encoder/model.safetensors", "text_encoder/model.safetensors.index.json"},
          {"transformer/diffusion_pytorch_model.safetensors",
           "transformer/diffusion_pytorch_model.safetensors.index.json"},
          {"vae/diffusion_pytorch_model.safetensors", "vae/diffusion_pytorch_model.safetensors"},
          {"scheduler/scheduler_config.json", "scheduler/scheduler_config.json"}}},
        {Kind::flux2Klein,
         "image-klein-sharded-fixture",
         missing,
         {"model_index.json", "tokenizer/tokenizer_config.json", "text_encoder/config.json",
          "text_encoder/model.safetensors.index.json", "text_encoder/model-00001-of-00002.safetensors",
          "text_encoder/model-00002-of-00002.safetensors", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors.index.json",
          "transformer/model-00001-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors",
          "vae/config.json", "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"},
         {{"text_encoder/model-00001-of-00002.safetensors", "text_encoder/model-00001-of-00002.safetensors"},
          {"transformer/model-00002-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors"}}},
        {Kind::zimageTurbo,
         "image-zimage-fixture",
         missing,
         {"tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json", "tokenizer/merges.txt",
          "tokenizer/vocab.json", "scheduler/scheduler_config.json", "transformer/config.json",
          "text_encoder/config.json", "vae/config.json",
          "transformer/diffusion_pytorch_model.safetensors.index.json",
          "transformer/model-00001-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors",
          "text_encoder/model.safetensors", "vae/diffusion_pytorch_model.safetensors"},
         {{"transformer/model-00002-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors"},
          {"tokenizer/merges.txt", "tokenizer/merges.txt"},
          {"vae/config.json", "vae/config.json"},
          {"text_encoder/model.safetensors", "text_encoder/model.safetensors.index.json"},
          {"vae/diffusion_pytorch_model.safetensors", "vae/diffusion_pytorch_model.safetensors"}}},
        // The 4-bit layout needs no component configurations, as long as both weights are 4-bit.
        {Kind::zimageTurbo,
         "image-zimage-4bit-fixture",
         missing,
         {"tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json", "tokenizer/merges.txt",
          "tokenizer/vocab.json", "transformer/model.safetensors", "text_encoder/model.safetensors",
          "vae/model.safetensors"},
         {{"vae/model.safetensors", "scheduler/scheduler_config.json"},
          {"tokenizer/vocab.json", "tokenizer/vocab.json"}}},
        {Kind::qwen3TTS,
         "speech-tts-fixture",
         missing,
         {"config.json", "model.safetensors", "speech_tokenizer/config.json",
          "speech_tokenizer/model.safetensors", "vocab.json", "merges.txt", "tokenizer_config.json"},
         {{"speech_tokenizer/model.safetensors", "speech_tokenizer"},
          {"merges.txt", "tokenizer.json"},
          {"model.safetensors", "model.safetensors.index.json"}}},
        {Kind::parakeet,
         "speech-asr-fixture",
         missing,
         {"config.json", "model.safetensors", "vocab.txt"},
         {{"vocab.txt", "tokenizer.model"}, {"config.json", "config.json"}}},
        {Kind::lightOnOCR,
         "vision-ocr-fixture",
         missing,
         {"config.json", "model.safetensors", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json"},
         {{"tokenizer/tokenizer.json", "tokenizer.json"}, {"model.safetensors", "model.safetensors"}}},
        {Kind::deepseekV4FlashIMatrixGGUF,
         "text-chat-fixture",
         missing,
         {"sub/DeepSeek-IMatrix-Q2.GGUF"},
         {{"sub/DeepSeek-IMatrix-Q2.GGUF", "*imatrix*.gguf"}}},
        {Kind::codegenGGUF,
         "text-code-fixture",
         missing,
         {"weights/any.gguf"},
         {{"weights/any.gguf", "*.gguf"}}},
        {Kind::aceStep,
         "music-acestep",
         missing,
         {"music-acestep-v15-turbo/x", "vae/x", "Qwen3-Embedding-0.6B/x"},
         {{"music-acestep-v15-turbo", "acestep-v15-turbo"}, {"vae", "vae"}}},
        {Kind::ondrava2,
         "music-magenta-rt2-small",
         "Missing required Magenta RT2 file: ",
         {"models/mrt2_small/mrt2_small.mlxfn", "models/mrt2_small/mrt2_small_state.safetensors",
          "resources/musiccoca/audio_preprocessor.tflite", "resources/musiccoca/mapper.tflite",
          "resources/musiccoca/music_encoder.tflite",
          "resources/musiccoca/pretrained_vector_quantizer.tflite", "resources/musiccoca/spm.model",
          "resources/musiccoca/text_encoder.tflite", "resources/spectrostream/decoder.safetensors",
          "resources/spectrostream/encoder.safetensors", "resources/spectrostream/quantizer.safetensors",
          "resources/spectrostream/spectrostream_encoder.mlxfn"},
         {{"models/mrt2_small/mrt2_small.mlxfn", "models/mrt2_small/mrt2_small.mlxfn"},
          {"resources/spectrostream/decoder.safetensors", "resources/spectrostream/decoder.safetensors"}}},
        {Kind::ltxVideo,
         "video-ltx-fixture",
         "Missing required LTX file: ",
         {"text_encoder/config.json", "text_encoder/model.safetensors.index.json",
          "text_encoder/model-00001-of-00002.safetensors", "text_encoder/model-00002-of-00002.safetensors",
          "tokenizer/x", "ltx-2-19b-dev-fp8.safetensors", "ltx-2-spatial-upscaler-custom.safetensors"},
         {{"text_encoder/model-00002-of-00002.safetensors", "text_encoder/model-00002-of-00002.safetensors"},
          {"ltx-2-19b-dev-fp8.safetensors", "ltx-2-19b-distilled.safetensors"},
          {"ltx-2-spatial-upscaler-custom.safetensors", "ltx-2-spatial-upscaler-x2-1.0.safetensors"}}},
        {Kind::ltxVideo23FullMLX,
         "video-ltx23-fixture",
         "Missing required LTX 2.3 full MLX file: ",
         {"config.json", "embedded_config.json", "split_model.json", "connector.safetensors",
          "transformer-dev.safetensors", "ltx-2.3-22b-distilled-lora-384-1.1.safetensors",
          "vae_decoder.safetensors", "vae_encoder.safetensors", "audio_vae.safetensors",
          "spatial_upscaler_x2_v1_1.safetensors", "spatial_upscaler_x2_v1_1_config.json",
          "vocoder.safetensors"},
         {{"vocoder.safetensors", "vocoder.safetensors"}, {"split_model.json", "split_model.json"}}},
        {Kind::breezeTTS,
         "speech-tts-fixture",
         missing,
         {"config.json", "model.safetensors.index.json", "model-00001-of-00002.safetensors",
          "model-00002-of-00002.safetensors", "tokenizer.json", "tokenizer_config.json",
          "audio_tokenizer/config.json", "audio_tokenizer/model.safetensors"},
         {{"audio_tokenizer/model.safetensors", "audio_tokenizer/model.safetensors"}}},
        {Kind::auk,
         "audio-auk-flash",
         missing,
         {"auk_flash.safetensors", "vae.safetensors"},
         {{"auk_flash.safetensors", "auk_flash.safetensors"}}},
        {Kind::aukThinker,
         "audio-auk-thinker-fixture",
         missing,
         {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors.index.json",
          "model-00001-of-00003.safetensors", "model-00002-of-00003.safetensors",
          "model-00003-of-00003.safetensors"},
         {{"model-00003-of-00003.safetensors", "model-00003-of-00003.safetensors"}},
         shardIndex({"model-00001-of-00003.safetensors", "model-00002-of-00003.safetensors",
                     "model-00003-of-00003.safetensors"})},
        {Kind::sortformer,
         "speech-diarization-fixture",
         missing,
         {"config.json", "model.safetensors"},
         {{"model.safetensors", "model.safetensors"}}},
        // A load opens every transformer shard the index names, not just any one of them.
        {Kind::krea2,
         "image-krea2-turbo",
         missing,
         {"model_index.json", "scheduler/scheduler_config.json", "text_encoder/config.json",
          "text_encoder/model.safetensors", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
          "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors.index.json",
          "transformer/diffusion_pytorch_model-00001-of-00002.safetensors",
          "transformer/diffusion_pytorch_model-00002-of-00002.safetensors", "vae/config.json",
          "vae/diffusion_pytorch_model.safetensors"},
         {{"transformer/diffusion_pytorch_model-00002-of-00002.safetensors",
           "transformer/diffusion_pytorch_model-00002-of-00002.safetensors"},
          {"transformer/diffusion_pytorch_model.safetensors.index.json",
           "transformer/diffusion_pytorch_model.safetensors.index.json"},
          {"tokenizer/tokenizer.json", "tokenizer/tokenizer.json"},
          {"vae/diffusion_pytorch_model.safetensors", "vae/diffusion_pytorch_model.safetensors"}},
         shardIndex({"diffusion_pytorch_model-00001-of-00002.safetensors",
                     "diffusion_pytorch_model-00002-of-00002.safetensors"})},
        {Kind::q35,
         "text-chat-q35-fixture",
         missing,
         {"config.json", "model.safetensors.index.json", "model-00001-of-00002.safetensors",
          "model-00002-of-00002.safetensors", "tokenizer.json", "tokenizer_config.json"},
         {{"config.json", "config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"tokenizer.json", "tokenizer.json"},
          // The template embedded in the tokenizer configuration is the only one here.
          {"tokenizer_config.json", "chat_template.jinja"}}},
        {Kind::q35MTPAssistant,
         "text-agent-mtp-fixture",
         missing,
         {"model.safetensors.index.json", "model-mtp.safetensors"},
         {{"model-mtp.safetensors", "model-mtp.safetensors"}},
         R"({"weight_map":{"mtp.fc.weight":"model-mtp.safetensors","model.embed.weight":"base.safetensors"}})"},
        {Kind::laguna,
         "text-chat-laguna-fixture",
         missing,
         shardedChatCheckpoint,
         {{"chat_template.jinja", "chat_template.jinja"},
          {"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"},
          {"model.safetensors.index.json", "model.safetensors.index.json"}}},
        {Kind::nemotronH,
         "text-chat-nemotron-fixture",
         missing,
         shardedChatCheckpoint,
         {{"tokenizer_config.json", "tokenizer_config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"}}},
        {Kind::lfm2,
         "vision-chat-lfm25-3b-bf16",
         missing,
         {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json",
          "processor_config.json"},
         {{"processor_config.json", "processor_config.json"},
          {"model.safetensors", "model.safetensors.index.json"},
          {"tokenizer_config.json", "tokenizer_config.json"}}},
        {Kind::rereded,
         "text-chat-rereded-fixture",
         missing,
         {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors.index.json",
          "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"},
         {{"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"},
          {"tokenizer.json", "tokenizer.json"}}},
        {Kind::flint,
         "text-chat-flint-4bit",
         missing,
         joined({"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json",
                 "chat_template.jinja", "vozed-int4.json", "special_tokens_map.json"},
                numberedShards(5, false)),
         {{"vozed-int4.json", "vozed-int4.json"}, {"model-00000.safetensors", "model-00000.safetensors"}}},
        {Kind::flint,
         "text-chat-flint-bf16",
         missing,
         joined({"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json",
                 "chat_template.jinja", "model.safetensors.index.json", "model-00016-of-00016.safetensors"},
                numberedShards(15)),
         {{"model.safetensors.index.json", "model.safetensors.index.json"},
          {"model-00015-of-00015.safetensors", "model-00015-of-00015.safetensors"},
          // Beyond the fifteen usual shards, whatever else the index names is read too.
          {"model-00016-of-00016.safetensors", "model-00016-of-00016.safetensors"}},
         shardIndex(joined(numberedShards(15), {"model-00016-of-00016.safetensors"}))},
        {Kind::rereded2,
         "vision-chat-rereded-2-mini",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
                 "model.safetensors.index.json", "mtp.safetensors", "draft-head/config.json",
                 "draft-head/head.safetensors", "draft-head/model.safetensors.index.json",
                 "draft-fold/config.json", "draft-fold/head.safetensors",
                 "draft-fold/model.safetensors.index.json"},
                numberedShards(2)),
         {{"mtp.safetensors", "mtp.safetensors"},
          {"draft-fold/head.safetensors", "draft-fold/head.safetensors"},
          {"draft-head/model.safetensors.index.json", "draft-head/model.safetensors.index.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"}}},
        {Kind::rereded2,
         "vision-chat-rereded-2-small",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
                 "model.safetensors.index.json"},
                numberedShards(2)),
         {{"chat_template.jinja", "chat_template.jinja"},
          {"model.safetensors.index.json", "model.safetensors.index.json"}}},
        {Kind::vuvedodurUrezu,
         "text-chat-diffusiongemma-26b-optiq-4bit",
         missing,
         joined(
             {"chat_template.jinja", "config.json", "generation_config.json", "model.safetensors.index.json",
              "tokenizer.json", "tokenizer_config.json", "optiq/optiq_vision.safetensors"},
             numberedShards(4)),
         {{"optiq/optiq_vision.safetensors", "optiq/optiq_vision.safetensors"},
          {"generation_config.json", "generation_config.json"},
          {"model-00003-of-00004.safetensors", "model-00003-of-00004.safetensors"}},
         shardIndex(numberedShards(4))},
        {Kind::museGlimmer,
         "vision-chat-muse-glimmer-30b",
         missing,
         joined({"config.json", "processor_config.json", "tokenizer.json", "tokenizer_config.json",
                 "chat_template.jinja", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"processor_config.json", "processor_config.json"},
          {"chat_template.jinja", "chat_template.jinja"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"}}},
        {Kind::museGlimmerAssistant,
         "vision-chat-muse-glimmer-30b-dflash2",
         missing,
         {"config.json", "model.safetensors"},
         {{"config.json", "config.json"}, {"model.safetensors", "model.safetensors.index.json"}}},
        {Kind::nemotronTranscribe,
         "speech-asr-nemotron-35-transcribe",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "expert-quantization.json",
                 "model.safetensors.index.json", "ZANDREL_CONVERSION.json"},
                numberedShards(29)),
         {{"expert-quantization.json", "expert-quantization.json"},
          {"ZANDREL_CONVERSION.json", "ZANDREL_CONVERSION.json"},
          {"model-00029-of-00029.safetensors", "model-00029-of-00029.safetensors"}},
         shardIndex(numberedShards(29))},
        {Kind::nemotronTranscribe,
         "speech-asr-nemotron-35-transcribe-bf16",
         missing,
         {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"},
         {{"model.safetensors", "model.safetensors"}, {"tokenizer_config.json", "tokenizer_config.json"}}},
        {Kind::drama3TTS,
         "speech-tts-drama3-fixture",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "codec.pth", "LICENSE",
                 "model.safetensors.index.json"},
                numberedShards(2)),
         {{"codec.pth", "codec.pth"},
          {"LICENSE", "LICENSE"},
          {"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"}}},
        {Kind::zezTranscribe,
         "speech-asr-rud-uzozizarir-1",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "preprocessor_config.json",
                 "processor_config.json", "generation_config.json", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"processor_config.json", "processor_config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"model.safetensors.index.json", "model.safetensors"}}},
        {Kind::zezTranscribeDFlash,
         "speech-asr-rud-uzozizarir-1-dflash",
         missing,
         {"config.json", "model.safetensors"},
         {{"config.json", "config.json"}, {"model.safetensors", "model.safetensors"}}},
        {Kind::embeddingGemma2,
         "text-embed-embeddinggemma2",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"tokenizer.json", "tokenizer.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"model.safetensors.index.json", "model.safetensors"}}},
        {Kind::embeddingGemma2CoreML,
         "text-embed-embeddinggemma2-coreml",
         missing,
         {"EmbeddingGemma2Text.mlpackage/Manifest.json",
          "EmbeddingGemma2Text.mlpackage/Data/com.apple.CoreML/model.mlmodel",
          "EmbeddingGemma2Text.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
          "EmbeddingGemma2Vision.mlpackage/Manifest.json",
          "EmbeddingGemma2Vision.mlpackage/Data/com.apple.CoreML/model.mlmodel",
          "EmbeddingGemma2Vision.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
          "EmbeddingGemma2Audio.mlpackage/Manifest.json",
          "EmbeddingGemma2Audio.mlpackage/Data/com.apple.CoreML/model.mlmodel",
          "EmbeddingGemma2Audio.mlpackage/Data/com.apple.CoreML/weights/weight.bin", "config.json",
          "tokenizer.json", "embeddings.bf16", "position_embeddings.f16"},
         {{"EmbeddingGemma2Audio.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
           "EmbeddingGemma2Audio.mlpackage/Data/com.apple.CoreML/weights/weight.bin"},
          {"position_embeddings.f16", "position_embeddings.f16"}}},
        // A configuration that does not decode says nothing about the dense projection.
        {Kind::pplxEmbedV2,
         "text-embed-pplx-v2-late-0.6b",
         missing,
         {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors"},
         {{"tokenizer_config.json", "tokenizer_config.json"}, {"model.safetensors", "model.safetensors"}}},
        {Kind::qwen3VLEmbedding,
         "vision-embed-qwen3-vl-fixture",
         missing,
         {"config.json", "tokenizer_config.json", "model.safetensors", "tokenizer.json"},
         {{"model.safetensors", "model.safetensors"}, {"tokenizer.json", "tokenizer.json"}}},
        {Kind::privacyFilter,
         "text-privacy-filter",
         missing,
         joined({"config.json", "tokenizer_config.json", "tokenizer.json", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"tokenizer.json", "tokenizer.json"},
          {"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"},
          {"model.safetensors.index.json", "model.safetensors.index.json"}}},
        {Kind::unlimitedOCR,
         "vision-ocr-unlimited-2",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "special_tokens_map.json",
                 "model.safetensors.index.json"},
                numberedShards(2)),
         {{"special_tokens_map.json", "special_tokens_map.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"}}},
        {Kind::miniMaxMusic3,
         "music-minimax-music3-fixture",
         missing,
         {"LICENSE", "config.json", "modular_model_index.json", "condition_encoder/config.json",
          "condition_encoder/diffusion_pytorch_model.safetensors", "language_model/config.json",
          "language_model/model.safetensors.index.json", "language_model/model-00001-of-00002.safetensors",
          "language_model/model-00002-of-00002.safetensors", "rvq_depth_decoder/config.json",
          "rvq_depth_decoder/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json",
          "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors", "vocoder/config.json",
          "vocoder/diffusion_pytorch_model.safetensors"},
         {{"modular_model_index.json", "modular_model_index.json"},
          {"language_model/model-00002-of-00002.safetensors",
           "language_model/model-00002-of-00002.safetensors"},
          {"transformer/diffusion_pytorch_model.safetensors", "transformer/*.safetensors"}}},
        {Kind::yue2,
         "music-yue2-fixture",
         missing,
         {"config.json", "model.safetensors", "qwen.tiktoken", "LICENSE", "vae/config.json",
          "vae/model.safetensors", "vae/LICENSE"},
         {{"qwen.tiktoken", "qwen.tiktoken"}, {"vae/model.safetensors", "vae/model.safetensors"}}},
        {Kind::sheetSage2,
         "music-sheetsage2",
         missing,
         {"config.json", "model.safetensors", "LICENSE", "mert2/config.json", "mert2/model.safetensors",
          "mert2/LICENSE"},
         {{"LICENSE", "LICENSE"}, {"mert2/model.safetensors", "mert2/model.safetensors"}}},
        {Kind::muScriptor,
         "music-muscriptor-small",
         missing,
         {"config.json", "model.safetensors"},
         {{"config.json", "config.json"}, {"model.safetensors", "model.safetensors"}}},
        {Kind::woosh,
         "sfx-woosh-vflow-8s",
         missing,
         {"checkpoints/Woosh-VFlow-8s/config.yaml", "checkpoints/Woosh-VFlow-8s/weights.safetensors",
          "checkpoints/Woosh-AE/config.yaml", "checkpoints/Woosh-AE/weights.safetensors",
          "checkpoints/TextConditionerV/config.yaml", "checkpoints/TextConditionerV/weights.safetensors",
          "checkpoints/TextConditionerV/tokenizer/vocab.json"},
         {{"checkpoints/Woosh-VFlow-8s/weights.safetensors",
           "checkpoints/Woosh-VFlow-8s/weights.safetensors"},
          {"checkpoints/Woosh-AE/config.yaml", "checkpoints/Woosh-AE/config.yaml"},
          {"checkpoints/TextConditionerV/tokenizer/vocab.json",
           "checkpoints/TextConditionerV/tokenizer/tokenizer.json"}}},
        // An id that names no variant is judged by the generator folder found, else as DFlow.
        {Kind::woosh,
         "sfx-woosh-fixture",
         missing,
         {"Woosh-Flow/config.yaml", "Woosh-Flow/weights.safetensors", "Woosh-AE/config.yaml",
          "Woosh-AE/weights.safetensors", "TextConditionerA/config.yaml",
          "TextConditionerA/weights.safetensors", "TextConditionerA/tokenizer.json"},
         {{"Woosh-Flow/weights.safetensors", "Woosh-Flow/weights.safetensors"},
          {"Woosh-Flow/config.yaml", "Woosh-DFlow/config.yaml"},
          {"TextConditionerA/tokenizer.json", "TextConditionerA/tokenizer.json"}}},
        {Kind::wooshClap,
         "sfx-woosh-clap",
         missing,
         {"Woosh-CLAP/config.yaml", "Woosh-CLAP/weights_text.safetensors",
          "Woosh-CLAP/weights_audio.safetensors", "Woosh-CLAP/tokenizer.json"},
         {{"Woosh-CLAP/weights_audio.safetensors", "Woosh-CLAP/weights_audio.safetensors"},
          {"Woosh-CLAP/tokenizer.json", "Woosh-CLAP/tokenizer.json"}}},
        {Kind::wooshSynchformer,
         "sfx-woosh-synchformer",
         missing,
         {"mmaudio_synchformer_fp16.safetensors"},
         {{"mmaudio_synchformer_fp16.safetensors", "mmaudio_synchformer_fp16.safetensors"}}},
        {Kind::mmaudio,
         "sfx-mmaudio-large-44k-v2",
         missing,
         {"mmaudio_large_44k_v2_fp16.safetensors", "apple_DFN5B-CLIP-ViT-H-14-384_fp16.safetensors",
          "mmaudio_synchformer_fp16.safetensors", "mmaudio_vae_44k_fp16.safetensors", "clip/tokenizer.json",
          "bigvgan/config.json", "bigvgan/bigvgan_generator.pt"},
         {{"mmaudio_vae_44k_fp16.safetensors", "mmaudio_vae_44k_fp16.safetensors"},
          {"bigvgan/bigvgan_generator.pt", "bigvgan/bigvgan_generator.safetensors"}}},
        {Kind::qwenImage21,
         "image-qwen-21",
         missing,
         {"model_index.json", "processor/tokenizer.json", "processor/tokenizer_config.json",
          "processor/preprocessor_config.json", "text_encoder/config.json", "text_encoder/model.safetensors",
          "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors.index.json",
          "transformer/model-00001-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors",
          "vae/config.json", "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json"},
         {{"processor/preprocessor_config.json", "processor/preprocessor_config.json"},
          {"text_encoder/model.safetensors", "text_encoder/model.safetensors.index.json"},
          {"transformer/model-00002-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors"},
          {"scheduler/scheduler_config.json", "scheduler/scheduler_config.json"}}},
        {Kind::nemotronImage,
         "image-nemotron-labs-30b-a3b",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
                 "unitron_extension_manifest.json", "Nemotron-Labs-Image-Tokenizer/config.json",
                 "Nemotron-Labs-Image-Tokenizer/model.safetensors", "model.safetensors.index.json"},
                numberedShards(32)),
         {{"unitron_extension_manifest.json", "unitron_extension_manifest.json"},
          {"Nemotron-Labs-Image-Tokenizer/model.safetensors",
           "Nemotron-Labs-Image-Tokenizer/model.safetensors"},
          {"model-00032-of-00032.safetensors", "model-00032-of-00032.safetensors"}},
         shardIndex(numberedShards(32))},
        {Kind::wan22TI2VMLX,
         "video-wan22-ti2v-5b-mlx",
         "Missing required Wan2.2 TI2V MLX file: ",
         {"config.json", "model.safetensors", "t5_encoder.safetensors", "tokenizer.json", "vae.safetensors"},
         {{"t5_encoder.safetensors", "t5_encoder.safetensors"}, {"vae.safetensors", "vae.safetensors"}}},
        {Kind::scail2MLX,
         "video-scail2-14b-mlx",
         "Missing required SCAIL-2 MLX file: ",
         joined(
             {"config.json", "clip.safetensors", "tokenizer.json", "vae.safetensors", "LICENSE", "README.md",
              "ZANDREL_CONVERSION.json", "model.safetensors", "t5_encoder.safetensors.index.json"},
             numberedShards(2)),
         {{"ZANDREL_CONVERSION.json", "ZANDREL_CONVERSION.json"},
          {"model.safetensors", "model.safetensors.index.json"},
          {"t5_encoder.safetensors.index.json", "t5_encoder.safetensors.index.json"},
          {"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"}}},
        {Kind::cosmos3EdgeMLX,
         "video-cosmos3-edge-fixture",
         "Missing required Cosmos3-Edge file: ",
         joined({"transformer/config.json", "vae/config.json", "scheduler/scheduler_config.json",
                 "text_tokenizer/tokenizer_config.json", "text_tokenizer/tokenizer.json",
                 "transformer/diffusion_pytorch_model.safetensors.index.json",
                 "transformer/model-00001-of-00002.safetensors",
                 "transformer/model-00002-of-00002.safetensors", "vae/diffusion_pytorch_model.safetensors",
                 "config.json", "model.safetensors.index.json", "tokenizer_config.json", "tokenizer.json",
                 "chat_template.jinja", "processor_config.json", "preprocessor_config.json",
                 "video_preprocessor_config.json", "vision_encoder/model.safetensors"},
                numberedShards(2)),
         {{"text_tokenizer/tokenizer.json", "text_tokenizer/tokenizer.json"},
          {"transformer/model-00001-of-00002.safetensors", "transformer/model-00001-of-00002.safetensors"},
          {"vae/diffusion_pytorch_model.safetensors", "vae/diffusion_pytorch_model.safetensors.index.json"},
          {"video_preprocessor_config.json", "video_preprocessor_config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"}}},
        {Kind::cosmos3SuperTextToImage,
         "image-cosmos3-super-t2i-4step",
         "Missing required Cosmos3-Super file: ",
         {"transformer/config.json", "vae/config.json", "scheduler/scheduler_config.json",
          "text_tokenizer/tokenizer_config.json", "text_tokenizer/tokenizer.json",
          "transformer/diffusion_pytorch_model.safetensors", "vae/diffusion_pytorch_model.safetensors",
          "modular_model_index.json"},
         {{"modular_model_index.json", "modular_model_index.json"},
          {"transformer/diffusion_pytorch_model.safetensors",
           "transformer/diffusion_pytorch_model.safetensors.index.json"}}},
        {Kind::dreamXCausalMLX,
         "video-dreamx-world-5b-ar-mlx",
         "Missing required DreamX causal MLX file: ",
         {"model.safetensors"},
         {{"model.safetensors", "model.safetensors"}}},
        {Kind::marigoldV2,
         "vision-depth-marigold-v2",
         missing,
         {"model_index.json", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors.index.json",
          "transformer/model-00001-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors",
          "vae/config.json", "vae/diffusion_pytorch_model.safetensors",
          "marigold/depth/Log-stage2/trainables.safetensors",
          "marigold/qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_embeds.pt",
          "marigold/qwen_text_embeddings/qwen_edit_2509_qwen_depth_realimg512_prompt_mask.pt"},
         {{"transformer/model-00002-of-00002.safetensors", "transformer/model-00002-of-00002.safetensors"},
          {"transformer/diffusion_pytorch_model.safetensors.index.json",
           "transformer/diffusion_pytorch_model.safetensors.index.json"},
          {"marigold/depth/Log-stage2/trainables.safetensors",
           "marigold/depth/Log-stage2/trainables.safetensors"}}},
        {Kind::qwen3Embedding,
         "text-embed-fixture",
         missing,
         {"config.json", "tokenizer_config.json", "model.safetensors.index.json",
          "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors", "vocab.json", "merges.txt"},
         {{"tokenizer_config.json", "tokenizer_config.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"merges.txt", "tokenizer.json"}}},
        {Kind::lfm2RIzori,
         "text-chat-lfm25-fixture-dspark",
         missing,
         {"config.json", "model.safetensors"},
         {{"model.safetensors", "model.safetensors"}}},
        {Kind::lagunaDFlash,
         "text-chat-laguna-fixture-dflash",
         missing,
         {"config.json", "model.safetensors"},
         {{"config.json", "config.json"}}},
        {Kind::nemotronHRIzori,
         "text-chat-nemotron-fixture-dspark",
         missing,
         {"config.json", "model.safetensors"},
         {{"model.safetensors", "model.safetensors"}}},
        {Kind::rivo,
         "text-decide-rivo-multilingual",
         missing,
         {"multilingual/encoder/config.json", "multilingual/rl_agent_config.json",
          "multilingual/model.safetensors", "multilingual/tokenizer/tokenizer.json",
          "multilingual/tokenizer/tokenizer_config.json"},
         {{"multilingual/tokenizer/tokenizer.json", "multilingual/tokenizer/tokenizer.json"},
          {"multilingual/rl_agent_config.json", "multilingual/rl_agent_config.json"}}},
        {Kind::dizu,
         "text-decide-dizu-4bit",
         missing,
         joined({"config.json", "tokenizer.json", "tokenizer_config.json", "processor_config.json",
                 "joint_head_config.json", "joint_head.safetensors", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"joint_head.safetensors", "joint_head.safetensors"},
          {"model.safetensors.index.json", "model.safetensors.index.json"},
          {"model-00002-of-00002.safetensors", "model-00002-of-00002.safetensors"},
          {"tokenizer_config.json", "tokenizer_config.json"}}},
        {Kind::dezozid,
         "text-extract-dezozid-bf16",
         missing,
         joined({"config.json", "diziv_head_config.json", "preprocessor_config.json", "tokenizer_config.json",
                 "tokenizer.json", "model.safetensors.index.json"},
                numberedShards(2)),
         {{"diziv_head_config.json", "diziv_head_config.json"},
          {"model-00001-of-00002.safetensors", "model-00001-of-00002.safetensors"}},
         R"({"weight_map":{"lm_head.weight":"model-00002-of-00002.safetensors",)"
         R"("model.embed_tokens.weight":"model-00001-of-00002.safetensors"}})"},
        {Kind::gliner25Decide,
         "text-classify-gliner25-decide",
         missing,
         {"config.json", "encoder_config/config.json", "model.safetensors", "tokenizer.json",
          "tokenizer_config.json", "special_tokens_map.json"},
         {{"special_tokens_map.json", "special_tokens_map.json"},
          {"encoder_config/config.json", "encoder_config/config.json"}}},
        {Kind::ltxVideo25,
         "video-ltx25-distilled-bf16",
         "Missing required LTX 2.5 file: ",
         {"vae/ltx-2.5-video-vae-conv-bf16.safetensors", "vae/ltx-2.5-audio-vae-bf16.safetensors",
          "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
          "diffusion_models/ltx-2.5-22b-distilled-transformer-bf16.safetensors",
          "text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors"},
         {{"diffusion_models/ltx-2.5-22b-distilled-transformer-bf16.safetensors",
           ".zandrel/ltx25-native-v1/distilled-transformer-bf16.safetensors"},
          {"vae/ltx-2.5-audio-vae-bf16.safetensors", "vae/ltx-2.5-audio-vae-bf16.safetensors"},
          {"text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors",
           "text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors"}}},
        {Kind::ltxVideo25,
         "video-ltx25-full-bf16",
         "Missing required LTX 2.5 file: ",
         {"text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors",
          "vae/ltx-2.5-video-vae-conv-bf16.safetensors", "vae/ltx-2.5-video-vae-bf16.safetensors",
          "vae/ltx-2.5-audio-vae-bf16.safetensors",
          "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
          "latent_upscale_models/ltx-2.5-latent-temporal-upscaler-x2-bf16-1.0.safetensors",
          "loras/ltx-2.5-22b-distilled-lora-450-bf16.safetensors",
          "model_patches/ltx-2.5-duration-head-bf16.safetensors",
          "diffusion_models/ltx-2.5-22b-dev-transformer-bf16.safetensors",
          "diffusion_models/ltx-2.5-22b-distilled-transformer-bf16.safetensors"},
         {{"diffusion_models/ltx-2.5-22b-dev-transformer-bf16.safetensors",
           ".zandrel/ltx25-native-v1/dev-transformer-bf16.safetensors"},
          {"diffusion_models/ltx-2.5-22b-distilled-transformer-bf16.safetensors",
           ".zandrel/ltx25-native-v1/connector-bf16.safetensors"},
          {"model_patches/ltx-2.5-duration-head-bf16.safetensors",
           "model_patches/ltx-2.5-duration-head-bf16.safetensors"}}},
    };
}

// A folder made of `files` (name, contents) and the files its check must report missing, in order.
struct FileCase {
    const char* name;
    Kind kind;
    std::string id;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> missing;
};

class ManagedModelFolderRulesTest : public TemporaryFolderTest {
protected:
    // Each case gets a folder of its own, named `prefix` + its position.
    template <std::size_t N>
    void expectMissingPaths(const FileCase (&cases)[N], const std::string& prefix) {
        int index = 0;
        for (const FileCase& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            const fs::path root = folder_ / (prefix + std::to_string(index++));
            fs::create_directories(root);
            for (const auto& [file, contents] : testCase.files) {
                touch(root / file, contents);
            }
            std::vector<fs::path> expected;
            for (const auto& file : testCase.missing) {
                expected.push_back(fs::canonical(root) / file);
            }
            EXPECT_EQ(ManagedModelFolderRules::missingPaths(makeSpec(testCase.kind, testCase.id), root),
                      expected);
        }
    }
};

// The complete folder of a layout: indexes name its shards, other documents are empty objects.
void writeLayout(const fs::path& root, const LayoutCase& layout) {
    for (const std::string& file : layout.files) {
        const bool isIndex = file.ends_with(".index.json");
        const bool isDocument = fs::path(file).extension() == ".json";
        touch(root / file, isIndex      ? (layout.index.empty() ? twoShardIndex : layout.index)
                           : isDocument ? "{}"
                                        : "x");
    }
}

TEST_F(ManagedModelFolderRulesTest, MessagesNameEachMissingRequiredFileOfEveryLayout) {
    for (const LayoutCase& layout : layoutCases()) {
        SCOPED_TRACE(std::string(toString(layout.kind)));
        const fs::path root = folder_ / (std::string(toString(layout.kind)) + "-" + layout.id);
        writeLayout(root, layout);
        const ManagedModelSpec spec = makeSpec(layout.kind, layout.id);
        EXPECT_TRUE(ManagedModelFolderRules::validationMessages(spec, root).empty());
        EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));

        for (const auto& [removed, reported] : layout.removedAndReported) {
            SCOPED_TRACE(removed);
            const fs::path moved = root.parent_path() / "held-aside";
            fs::rename(root / removed, moved);
            const auto messages = ManagedModelFolderRules::validationMessages(spec, root);
            EXPECT_NE(std::find(messages.begin(), messages.end(), layout.prefix + (root / reported).string()),
                      messages.end());
            EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
            fs::rename(moved, root / removed);
        }
    }
}

TEST_F(ManagedModelFolderRulesTest, ShardedFolderIsNotReadyWithAMissingShardOrAnUndecodableIndex) {
    const ManagedModelSpec spec = makeSpec(Kind::hfTextChat);
    for (const char* file : {"config.json", "tokenizer.json", "tokenizer_config.json",
                             "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"}) {
        touch(folder_ / file);
    }
    const fs::path index = folder_ / "model.safetensors.index.json";

    struct Case {
        std::string label;
        std::string indexText;
        std::vector<fs::path> missing;
    };
    const std::vector<Case> cases = {
        {"complete", twoShardIndex, {}},
        {"absent shard",
         shardIndex({"model-00001-of-00002.safetensors", "model-00003-of-00003.safetensors"}),
         {folder_ / "model-00003-of-00003.safetensors"}},
        {"not JSON", "{\"weight_map\": ", {index}},
        {"no weight map", "{\"metadata\":{}}", {index}},
        {"empty weight map", "{\"weight_map\":{}}", {index}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        touch(index, c.indexText);
        EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, folder_), c.missing);
        EXPECT_EQ(ManagedModelFolderRules::isManagedRuntimeReady(spec, folder_), c.missing.empty());
    }
}

TEST_F(ManagedModelFolderRulesTest, FirstGGUFFileIsTheNamedFileThenTheFirstShardThenTheFirstInSortedOrder) {
    EXPECT_EQ(ModelFolderLayouts::findFirstGGUFFile(folder_), std::nullopt);

    touch(folder_ / "a" / "zeta.gguf");
    touch(folder_ / ".hidden.gguf");
    touch(folder_ / ".cache" / "aaa.gguf");
    fs::create_directories(folder_ / "aaa.gguf");
    EXPECT_EQ(ModelFolderLayouts::findFirstGGUFFile(folder_), folder_ / "a" / "zeta.gguf");

    touch(folder_ / "b" / "model-00002-of-00002.gguf");
    touch(folder_ / "b" / "model-00001-of-00002.GGUF");
    EXPECT_EQ(ModelFolderLayouts::findFirstGGUFFile(folder_), folder_ / "b" / "model-00001-of-00002.GGUF");

    touch(folder_ / "named" / "chosen-q4.gguf");
    EXPECT_EQ(ModelFolderLayouts::findFirstGGUFFile(folder_, "named/chosen-q4.gguf"),
              folder_ / "named" / "chosen-q4.gguf");
    // A named file that is absent falls back to the shard rule.
    EXPECT_EQ(ModelFolderLayouts::findFirstGGUFFile(folder_, "named/absent.gguf"),
              folder_ / "b" / "model-00001-of-00002.GGUF");
}

TEST_F(ManagedModelFolderRulesTest, SingleFileImportanceMatrixNeedsTheWordInItsName) {
    const ManagedModelSpec spec = makeSpec(Kind::deepseekV4FlashIMatrixGGUF, "text-chat-fixture",
                                           ManagedModelInstallShape::singleFile("m.gguf"));
    touch(folder_ / "plain.gguf");
    touch(folder_ / "model-IMatrix.gguf");
    EXPECT_EQ(ManagedModelFolderRules::validateRuntimeURL(spec, folder_ / "plain.gguf"),
              std::vector<fs::path>{folder_ / "plain.gguf"});
    EXPECT_TRUE(ManagedModelFolderRules::validateRuntimeURL(spec, folder_ / "model-IMatrix.gguf").empty());
    EXPECT_EQ(ManagedModelFolderRules::validateRuntimeURL(spec, folder_ / "absent-imatrix.gguf").size(), 1u);
}

TEST_F(ManagedModelFolderRulesTest, NestedNormalisationUsesTheIdFolderOnlyWhenItIsComplete) {
    ManagedModelSpec::Fields fields;
    fields.id = "speech-asr-nested";
    fields.validationKind = Kind::qwen3ASR;
    fields.normalizationKind = ManagedModelNormalizationKind::qwen3ASRNested;
    const ManagedModelSpec spec(fields);
    const fs::path nested = folder_ / "speech-asr-nested";
    fs::create_directories(nested);
    EXPECT_EQ(ManagedModelFolderRules::normalizedRootURL(spec, folder_), fs::canonical(folder_));
    for (const char* file : {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}) {
        touch(nested / file);
    }
    const fs::path normalised = ManagedModelFolderRules::normalizedRootURL(spec, folder_);
    EXPECT_EQ(normalised, fs::canonical(nested));
    EXPECT_EQ(ManagedModelFolderRules::normalizedRootURL(spec, normalised), normalised);
    EXPECT_TRUE(ManagedModelFolderRules::missingPaths(spec, folder_).empty());
}

TEST_F(ManagedModelFolderRulesTest, UnbuiltFamilyRulesNeverCallAFolderComplete) {
    const ManagedModelSpec spec = makeSpec(Kind::flux3, "image-flux3-fixture");
    touch(folder_ / "model_index.json");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, folder_),
              std::vector<fs::path>{fs::canonical(folder_)});
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRootComplete(spec, folder_));
}

TEST_F(ManagedModelFolderRulesTest, FamilyFoldersNeedEveryFileTheirLoadersRead) {
    const struct {
        Kind kind;
        std::vector<std::string> files;
        std::vector<std::string> missing;
    } cases[] = {
        {Kind::gemma4,
         {},
         {"config.json", "model.safetensors.index.json", "tokenizer.json", "tokenizer_config.json"}},
        {Kind::gemma4Unified,
         {},
         {"config.json", "model.safetensors.index.json", "tokenizer.json", "tokenizer_config.json",
          "processor_config.json"}},
        {Kind::gemma4Unified,
         {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json",
          "preprocessor_config.json"},
         {}},
        {Kind::gemma4, {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}, {}},
        // A load reads every shard the index names.
        {Kind::gemma4,
         {"config.json", "model.safetensors.index.json", "model-00001-of-00002.safetensors", "tokenizer.json",
          "tokenizer_config.json"},
         {"model-00002-of-00002.safetensors"}},
        {Kind::gemma4MTPAssistant, {}, {"config.json", "model.safetensors.index.json"}},
        {Kind::gemma4MTPAssistant, {"config.json", "model.safetensors"}, {}},
        // The HiDream loader reads its weights through the index only.
        {Kind::hidreamO1,
         {"config.json", "tokenizer_config.json", "preprocessor_config.json", "vocab.json", "merges.txt",
          "model.safetensors"},
         {"model.safetensors.index.json"}},
        {Kind::ideogram4SDNQ,
         {"model_index.json", "quantization_manifest.json", "text_encoder/config.json",
          "transformer/config.json", "transformer/diffusion_pytorch_model.safetensors",
          "unconditional_transformer/config.json",
          "unconditional_transformer/diffusion_pytorch_model.safetensors", "vae/config.json",
          "vae/diffusion_pytorch_model.safetensors", "scheduler/scheduler_config.json",
          "tokenizer/tokenizer.json"},
         {"text_encoder/model.safetensors.index.json"}},
    };
    int index = 0;
    for (const auto& testCase : cases) {
        const fs::path root = folder_ / std::to_string(index++);
        fs::create_directories(root);
        for (const auto& file : testCase.files) {
            touch(
                root / file,
                file.ends_with(".index.json")
                    ? R"({"weight_map":{"a":"model-00001-of-00002.safetensors","b":"model-00002-of-00002.safetensors"}})"
                    : "x");
        }
        std::vector<fs::path> expected;
        for (const auto& file : testCase.missing) {
            expected.push_back(fs::canonical(root) / file);
        }
        const ManagedModelSpec spec = makeSpec(testCase.kind, "text-chat-gemma4");
        EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, root), expected) << root;
    }
}

TEST_F(ManagedModelFolderRulesTest, FamilyRulesFollowTheDocumentsTheirLoadersRead) {
    const std::string digest(64, 'a');
    const auto record = [&](const std::string& name) {
        return R"({"name":")" + name + R"(","bytes":1,"headerSHA256":")" + digest + R"(","sha256":")" +
               digest + R"("})";
    };
    const std::string bundle = R"({"formatVersion":1,"packerVersion":"affine-fused-gate-up-v1",)"
                               R"("sourceRepository":"r","sourceRevision":"v","configSHA256":")" +
                               digest + R"(","groupSize":64,"layerBits":[8,8],"audio":)" +
                               record("model.safetensors") + R"(,"shards":[)" +
                               record("experts-1.safetensors") + "]}";
    const std::vector<std::string> zezBase = {"config.json",           "tokenizer.json",
                                              "tokenizer_config.json", "preprocessor_config.json",
                                              "processor_config.json", "generation_config.json"};
    const std::vector<std::string> rereded2Base = {"config.json", "tokenizer.json", "tokenizer_config.json",
                                                   "chat_template.jinja"};
    const FileCase cases[] = {
        {"late-interaction embedder needs its projection and mask",
         Kind::pplxEmbedV2,
         "text-embed-pplx-v2-late-0.6b",
         {{"config.json", R"({"model_type":"qwen3"})"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"model.safetensors", "x"},
          {"1_Dense/config.json", "x"}},
         {"1_Dense/model.safetensors", "2_MultiVectorMask/config.json"}},
        {"contextual embedder has no projection",
         Kind::pplxEmbedV2,
         "text-embed-pplx-v2-context-9b-preview",
         {{"config.json", R"({"model_type":"pplx_contextual_qwen3_5"})"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"model.safetensors", "x"}},
         {}},
        {"index naming a shard outside the folder is reported once, without shards",
         Kind::rereded2,
         "vision-chat-rereded-2-small",
         {{"model.safetensors.index.json", shardIndex({"sub/model-1.safetensors", "model-2.safetensors"})}},
         joined(rereded2Base, {"model.safetensors.index.json"})},
        {"index that does not decode is reported",
         Kind::rereded2,
         "vision-chat-rereded-2-small",
         {{"config.json", "x"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"chat_template.jinja", "x"},
          {"model.safetensors.index.json", "{"}},
         {"model.safetensors.index.json"}},
        {"portable bundle is judged by its manifest, not by plain weights",
         Kind::zezTranscribe,
         "speech-asr-rud-uzozizarir-1",
         {{"zez-bundle.json", bundle}, {"model.safetensors", "x"}},
         joined(zezBase, {"experts-1.safetensors"})},
        {"unacceptable bundle manifest is reported itself",
         Kind::zezTranscribe,
         "speech-asr-rud-uzozizarir-1",
         {{"zez-bundle.json", std::string(bundle).replace(bundle.find("[8,8]"), 5, "[8,4]")},
          {"model.safetensors", "x"},
          {"experts-1.safetensors", "x"}},
         joined(zezBase, {"zez-bundle.json"})},
        {"draft ignores a bundle",
         Kind::zezTranscribeDFlash,
         "speech-asr-rud-uzozizarir-1-dflash",
         {{"config.json", "x"},
          {"zez-bundle.json", bundle},
          {"model.safetensors.index.json", R"({"weight_map":{}})"}},
         {"model.safetensors.index.json"}},
        {"BF16 folder carrying the 4-bit marker is not a BF16 install",
         Kind::nemotronTranscribe,
         "speech-asr-nemotron-35-transcribe-bf16",
         {{"config.json", "x"},
          {"model.safetensors", "x"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"expert-quantization.json", "x"}},
         {"expert-quantization.json"}},
        {"language model shards behind an index are all required",
         Kind::miniMaxMusic3,
         "music-minimax-music3",
         {{"language_model/model.safetensors.index.json", shardIndex({"lm-1.safetensors"})},
          {"transformer/weights-1.safetensors", "x"}},
         {"LICENSE", "config.json", "modular_model_index.json", "condition_encoder/config.json",
          "condition_encoder/diffusion_pytorch_model.safetensors", "language_model/config.json",
          "rvq_depth_decoder/config.json", "rvq_depth_decoder/diffusion_pytorch_model.safetensors",
          "scheduler/scheduler_config.json", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
          "transformer/config.json", "vocoder/config.json", "vocoder/diffusion_pytorch_model.safetensors",
          "language_model/lm-1.safetensors", "transformer/*.safetensors"}},
    };
    expectMissingPaths(cases, "");
}

TEST_F(ManagedModelFolderRulesTest, DecisionFoldersJudgeIndexAndConfigurationOnlyOnceEveryFileIsThere) {
    const std::string omniConfig = R"({"model_type":"qwen3_omni_moe"})";
    const std::vector<std::pair<std::string, std::string>> omniFiles = {
        {"config.json", omniConfig},     {"tokenizer.json", "x"},          {"tokenizer_config.json", "x"},
        {"processor_config.json", "{}"}, {"joint_head_config.json", "{}"}, {"joint_head.safetensors", "x"},
        {"thinker-1.safetensors", "x"}};
    const auto withFile = [](std::vector<std::pair<std::string, std::string>> files, std::string name,
                             std::string contents) {
        files.emplace_back(std::move(name), std::move(contents));
        return files;
    };
    const std::string thinkerIndex =
        R"({"weight_map":{"thinker.model.embed_tokens.weight":"thinker-1.safetensors",)"
        R"("thinker.lm_head.weight":"thinker-1.safetensors",)"
        R"("talker.head.weight":"talker-1.safetensors"}})";
    const std::vector<std::pair<std::string, std::string>> dezozidFiles = {{"config.json", "{}"},
                                                                           {"diziv_head_config.json", "{}"},
                                                                           {"preprocessor_config.json", "{}"},
                                                                           {"tokenizer_config.json", "x"},
                                                                           {"tokenizer.json", "x"}};
    const std::vector<std::pair<std::string, std::string>> d1Files = {
        {"tokenizer.json", "x"}, {"tokenizer_config.json", "x"}, {"model.safetensors", "x"}};
    const FileCase cases[] = {
        {"Omni folder needs only the shards of the thinker",
         Kind::dizu,
         "text-decide-dizu-omni",
         withFile(omniFiles, "model.safetensors.index.json", thinkerIndex),
         {}},
        {"Omni folder lists a missing file without reading its configuration",
         Kind::dizu,
         "text-decide-dizu-omni",
         {{"config.json", omniConfig},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"processor_config.json", "[]"},
          {"joint_head_config.json", "{}"},
          {"model.safetensors.index.json", thinkerIndex}},
         {"joint_head.safetensors"}},
        {"Omni index without the thinker head is reported itself",
         Kind::dizu,
         "text-decide-dizu-omni",
         withFile(omniFiles, "model.safetensors.index.json",
                  R"({"weight_map":{"thinker.model.embed_tokens.weight":"thinker-1.safetensors"}})"),
         {"model.safetensors.index.json"}},
        {"Omni configuration that is not a document is reported as the configuration",
         Kind::dizu,
         "text-decide-dizu-omni",
         withFile(withFile(omniFiles, "model.safetensors.index.json", thinkerIndex), "processor_config.json",
                  "[]"),
         {"config.json"}},
        {"dense configuration that is not a document gives the three configuration paths",
         Kind::dizu,
         "text-decide-dizu-4bit",
         {{"config.json", "[]"},
          {"model.safetensors", "x"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"processor_config.json", "{}"},
          {"joint_head_config.json", "{}"},
          {"joint_head.safetensors", "x"}},
         {"config.json", "joint_head_config.json", "processor_config.json"}},
        {"Dezozid index must name the output head",
         Kind::dezozid,
         "text-extract-dezozid-bf16",
         withFile(withFile(dezozidFiles, "model.safetensors.index.json",
                           R"({"weight_map":{"w":"model-1.safetensors"}})"),
                  "model-1.safetensors", "x"),
         {"model.safetensors.index.json"}},
        {"Dezozid shard with a folder part is refused",
         Kind::dezozid,
         "text-extract-dezozid-flash-bf16",
         withFile(dezozidFiles, "model.safetensors.index.json",
                  R"({"weight_map":{"lm_head.weight":"sub/model-1.safetensors"}})"),
         {"model.safetensors.index.json"}},
        {"Dezozid missing shards come once each in name order",
         Kind::dezozid,
         "text-extract-dezozid-flash-bf16",
         withFile(dezozidFiles, "model.safetensors.index.json",
                  R"({"weight_map":{"lm_head.weight":"model.safetensors-2.safetensors",)"
                  R"("a":"model.safetensors-1.safetensors","b":"model.safetensors-2.safetensors"}})"),
         {"model.safetensors-1.safetensors", "model.safetensors-2.safetensors"}},
        {"Dezozid configuration that is not a document gives the three configuration paths",
         Kind::dezozid,
         "text-extract-dezozid-bf16",
         withFile(withFile(withFile(dezozidFiles, "model.safetensors.index.json",
                                    R"({"weight_map":{"lm_head.weight":"model-1.safetensors"}})"),
                           "model-1.safetensors", "x"),
                  "preprocessor_config.json", "not JSON"),
         {"config.json", "diziv_head_config.json", "preprocessor_config.json"}},
        {"D1 3B refuses an Omni configuration",
         Kind::d1,
         "text-decide-d1-3b-bf16",
         withFile(d1Files, "config.json", R"({"model_type":"d1_omni"})"),
         {"config.json"}},
        {"D1 Omni requires one",
         Kind::d1,
         "text-decide-d1-omni-600m-fp32",
         withFile(d1Files, "config.json", R"({"model_type":"d1"})"),
         {"config.json"}},
        {"D1 Omni with its configuration is usable",
         Kind::d1,
         "text-decide-d1-omni-600m-fp32",
         withFile(d1Files, "config.json", R"({"model_type":"d1_omni"})"),
         {}},
        {"D1 configuration without a model type is unusable",
         Kind::d1,
         "text-decide-d1-3b-bf16",
         withFile(d1Files, "config.json", "{}"),
         {"config.json"}},
        {"D1 without weights names the single file",
         Kind::d1,
         "text-decide-d1-3b-bf16",
         {{"config.json", R"({"model_type":"d1"})"}, {"tokenizer.json", "x"}, {"tokenizer_config.json", "x"}},
         {"model.safetensors"}},
        {"D1 index naming no shard is reported",
         Kind::d1,
         "text-decide-d1-3b-bf16",
         {{"config.json", R"({"model_type":"d1"})"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"model.safetensors.index.json", R"({"weight_map":{}})"}},
         {"model.safetensors.index.json"}},
        {"Rivo configuration that is not a document gives the agent then the encoder",
         Kind::rivo,
         "text-decide-rivo",
         {{"encoder/config.json", "{}"},
          {"rl_agent_config.json", "[1]"},
          {"model.safetensors", "x"},
          {"tokenizer/tokenizer.json", "x"},
          {"tokenizer/tokenizer_config.json", "x"}},
         {"rl_agent_config.json", "encoder/config.json"}},
        {"GLiNER encoder configuration that is not a document is reported",
         Kind::gliner25Decide,
         "text-classify-gliner25-decide",
         {{"config.json", "{}"},
          {"encoder_config/config.json", "{"},
          {"model.safetensors", "x"},
          {"tokenizer.json", "x"},
          {"tokenizer_config.json", "x"},
          {"special_tokens_map.json", "{}"}},
         {"encoder_config/config.json"}},
    };
    expectMissingPaths(cases, "decision-");
}

TEST_F(ManagedModelFolderRulesTest, LTX25DerivedPacksCannotBeVouchedForWithoutTheirPin) {
    const ManagedModelSpec distilled = makeSpec(Kind::ltxVideo25, "video-ltx25-distilled-bf16");
    const ManagedModelSpec full = makeSpec(Kind::ltxVideo25, "video-ltx25-full-bf16");
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(distilled, empty).size(), 6u);
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(full, empty).size(), 11u);

    // The managed distilled layout: packs in place of the upstream transformer and text encoder.
    const fs::path root = fs::canonical(folder_) / "packed";
    for (const char* file :
         {"vae/ltx-2.5-video-vae-conv-bf16.safetensors", "vae/ltx-2.5-audio-vae-bf16.safetensors",
          "latent_upscale_models/ltx-2.5-latent-spatial-upscaler-x2-bf16-1.0.safetensors",
          ".zandrel/ltx25-native-v1/distilled-transformer-bf16.safetensors",
          ".zandrel/ltx25-native-v1/connector-bf16.safetensors"}) {
        touch(root / file);
    }
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(distilled, root),
              (std::vector<std::string>{
                  "Missing required LTX 2.5 file: " +
                      (root / "text_encoders/gemma4-12b-with-proj-ltx-2.5-bf16.safetensors").string(),
                  "Missing exact artifact pin for managed model video-ltx25-distilled-bf16."}));
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(distilled, root));
}

// The packed Bolt and Omni checkpoints are usable only as the one published checkpoint: the index
// must describe exactly its shards and size before missing files are worth reporting.
TEST_F(ManagedModelFolderRulesTest, PackedNemotronCheckpointsAreJudgedAgainstTheirPinnedIndex) {
    const auto indexOf = [](const std::vector<std::string>& shards, long long totalSize) {
        std::string index = shardIndex(shards);
        return index.insert(1, R"("metadata":{"total_size":)" + std::to_string(totalSize) + "},");
    };
    const fs::path bolt = folder_ / "bolt";
    for (const char* file : {"config.json", "preprocessor_config.json"}) {
        touch(bolt / file, "{}");
    }
    for (const char* file : {"tokenizer.json", "tokenizer_config.json", "chat_template.jinja"}) {
        touch(bolt / file);
    }
    for (const std::string& shard : numberedShards(90)) {
        touch(bolt / shard);
    }
    const ManagedModelSpec boltSpec = makeSpec(Kind::nemotronBolt, "vision-chat-nemotron-35-bolt-24gb");
    touch(bolt / "model.safetensors.index.json", indexOf(numberedShards(90), 24079678824LL));
    EXPECT_TRUE(ManagedModelFolderRules::validationMessages(boltSpec, bolt).empty());
    EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(boltSpec, bolt));
    fs::remove(bolt / "model-00045-of-00090.safetensors");
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(boltSpec, bolt),
              std::vector<std::string>{"Missing required file: model-00045-of-00090.safetensors"});
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(boltSpec, bolt));
    touch(bolt / "model.safetensors.index.json", indexOf(numberedShards(90), 1));
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(boltSpec, bolt),
              std::vector<std::string>{"Index differs from the pinned 90-shard Bolt checkpoint."});

    const fs::path omni = folder_ / "omni";
    for (const char* file : {"config.json", "preprocessor_config.json"}) {
        touch(omni / file, "{}");
    }
    for (const char* file : {"README.md", "chat_template.jinja", "generation_config.json", "tokenizer.json",
                             "tokenizer_config.json"}) {
        touch(omni / file);
    }
    for (const std::string& shard : numberedShards(17)) {
        touch(omni / shard);
    }
    const ManagedModelSpec omniSpec = makeSpec(Kind::nemotronOmni, "omni-chat-nemotron3-nano-30b-a3b-bf16");
    touch(omni / "model.safetensors.index.json", indexOf(numberedShards(17), 66031270520LL));
    EXPECT_TRUE(ManagedModelFolderRules::validationMessages(omniSpec, omni).empty());
    const std::vector<std::string> allShards = numberedShards(17);
    touch(omni / "model.safetensors.index.json",
          indexOf({allShards.begin(), allShards.end() - 1}, 66031270520LL));
    touch(omni / "config.json", "[]");
    const auto messages = ManagedModelFolderRules::validationMessages(omniSpec, omni);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("Invalid pinned Nemotron Omni config.json: "));
    EXPECT_EQ(messages[1],
              "Safetensors index does not match the pinned 17-shard, 66031270520-byte checkpoint contract.");

    // The native layout needs its packed experts, and its manifest names a source commit the
    // catalog has not fixed, so no manifest matches yet.
    touch(omni / "zandrel-native-checkpoint.json",
          R"({"schemaVersion":1,"format":"zandrel-nemotron-omni-native-v1",)"
          R"("sourceRepository":"nvidia/Nemotron-3-Nano-Omni-30B-A3B-Reasoning-BF16","sourceRevision":"x",)"
          R"("totalWeightBytes":66031270520,"expertWeightBytes":58749616128,)"
          R"("nonExpertWeightBytes":7281654392,"nonExpertShardCount":17})");
    const auto missing = ManagedModelFolderRules::missingPaths(omniSpec, omni);
    EXPECT_NE(std::find(missing.begin(), missing.end(), fs::canonical(omni) / "experts-bf16.safetensors"),
              missing.end());
    EXPECT_NE(std::find(missing.begin(), missing.end(), fs::canonical(omni) / "safety.md"), missing.end());
    const auto nativeMessages = ManagedModelFolderRules::validationMessages(omniSpec, omni);
    EXPECT_NE(std::find(nativeMessages.begin(), nativeMessages.end(),
                        "Native checkpoint manifest does not match the pinned format."),
              nativeMessages.end());
    EXPECT_NE(std::find(nativeMessages.begin(), nativeMessages.end(),
                        "Published native expert shard is missing or invalid."),
              nativeMessages.end());
}

TEST_F(ManagedModelFolderRulesTest, VisionAndImageFoldersAreCheckedTheWayTheirLoadersReadThem) {
    const ManagedModelSpec falcon = makeSpec(Kind::falconPerception, "vision-ground-falcon-perception");
    const fs::path falconRoot = folder_ / "falcon";
    touch(falconRoot / "config.json");
    touch(falconRoot / "tokenizer_config.json");
    touch(falconRoot / "model.safetensors.index.json", twoShardIndex);
    touch(falconRoot / "model-00001-of-00002.safetensors");
    EXPECT_EQ(
        ManagedModelFolderRules::validationMessages(falcon, falconRoot),
        (std::vector<std::string>{"Missing required Falcon Perception file: model-00002-of-00002.safetensors",
                                  "Missing required Falcon Perception file: tokenizer.json"}));

    const ManagedModelSpec sam = makeSpec(Kind::sam31, "vision-segment-sam31");
    const fs::path samRoot = folder_ / "sam";
    fs::create_directories(samRoot);
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(sam, samRoot),
              (std::vector<std::string>{"Missing required SAM 3.1 file: config.json",
                                        "Missing required SAM 3.1 file: model.safetensors"}));
    touch(samRoot / "config.json");
    touch(samRoot / "model.safetensors.index.json", twoShardIndex);
    touch(samRoot / "model-00001-of-00002.safetensors");
    touch(samRoot / "model-00002-of-00002.safetensors");
    EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(sam, samRoot));

    // A folder standing where a file of the quantized export belongs does not count.
    const ManagedModelSpec q8 = makeSpec(Kind::nemotronImage, "image-nemotron-labs-30b-a3b-q8");
    const fs::path q8Root = folder_ / "q8";
    touch(q8Root / "backbone.embeddings.safetensors");
    fs::create_directories(q8Root / "Nemotron-Labs-Image-Tokenizer/config.json");
    const auto q8Missing = ManagedModelFolderRules::missingPaths(q8, q8Root);
    EXPECT_NE(std::find(q8Missing.begin(), q8Missing.end(),
                        fs::canonical(q8Root) / "Nemotron-Labs-Image-Tokenizer/config.json"),
              q8Missing.end());
    EXPECT_EQ(q8Missing.back(), fs::canonical(q8Root) / "lm_head.safetensors");
    fs::remove(q8Root / "backbone.embeddings.safetensors");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(q8, q8Root).back(),
              fs::canonical(q8Root) / "layers-51.safetensors");

    // The face pack is known by the published sizes of its two files.
    const ManagedModelSpec face = makeSpec(Kind::insightFaceBuffaloL, "vision-face-buffalo-l");
    const fs::path faceRoot = folder_ / "face";
    touch(faceRoot / "buffalo_l/det_10g.onnx");
    fs::resize_file(faceRoot / "buffalo_l/det_10g.onnx", 16923827);
    touch(faceRoot / "buffalo_l/w600k_r50.onnx", "short");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(face, faceRoot),
              std::vector<fs::path>{fs::canonical(faceRoot) / "buffalo_l/w600k_r50.onnx"});
    fs::resize_file(faceRoot / "buffalo_l/w600k_r50.onnx", 174383860);
    EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(face, faceRoot));
}

TEST_F(ManagedModelFolderRulesTest, ConfigurationsAreReadOnlyOnceEveryFileIsThere) {
    const ManagedModelSpec edge = makeSpec(Kind::cosmos3EdgeMLX, "video-cosmos3-edge-fixture");
    for (const char* file :
         {"scheduler/scheduler_config.json", "text_tokenizer/tokenizer_config.json",
          "text_tokenizer/tokenizer.json", "transformer/diffusion_pytorch_model.safetensors",
          "vae/diffusion_pytorch_model.safetensors", "model.safetensors.index.json", "tokenizer_config.json",
          "tokenizer.json", "chat_template.jinja", "processor_config.json", "preprocessor_config.json",
          "video_preprocessor_config.json", "vision_encoder/model.safetensors",
          "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"}) {
        const fs::path name = fs::path(file).filename();
        touch(folder_ / file, name == "model.safetensors.index.json" ? twoShardIndex
                              : name.extension() == ".safetensors"   ? "x"
                                                                     : "{}");
    }
    touch(folder_ / "transformer/config.json", "{}");
    // An absent file is reported as missing and no configuration is read yet.
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(edge, folder_),
              (std::vector<std::string>{
                  "Missing required Cosmos3-Edge file: " + (folder_ / "vae/config.json").string(),
                  "Missing required Cosmos3-Edge file: " + (folder_ / "config.json").string()}));
    touch(folder_ / "vae/config.json", "not a document");
    touch(folder_ / "config.json", "not a document either");
    const auto messages = ManagedModelFolderRules::validationMessages(edge, folder_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages.front().starts_with("Missing required"));
    touch(folder_ / "vae/config.json", "{}");
    touch(folder_ / "config.json", "{}");
    EXPECT_TRUE(ManagedModelFolderRules::validationMessages(edge, folder_).empty());
}

TEST_F(ManagedModelFolderRulesTest, Krea2TransformerIsCompleteOnlyThroughADecodableIndex) {
    const ManagedModelSpec spec = makeSpec(Kind::krea2, "image-krea2-raw");
    const fs::path root = fs::canonical(folder_);
    const fs::path index = root / "transformer" / "diffusion_pytorch_model.safetensors.index.json";
    for (const char* file :
         {"model_index.json", "scheduler/scheduler_config.json", "text_encoder/config.json",
          "text_encoder/model.safetensors", "tokenizer/tokenizer.json", "tokenizer/tokenizer_config.json",
          "transformer/config.json", "vae/config.json", "vae/diffusion_pytorch_model.safetensors",
          "transformer/diffusion_pytorch_model-00001-of-00001.safetensors"}) {
        touch(root / file);
    }
    // A shard file alone says nothing about which shards a load opens.
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, root), std::vector<fs::path>{index});
    touch(index, "{\"weight_map\": ");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, root), std::vector<fs::path>{index});
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
    touch(index, shardIndex({"diffusion_pytorch_model-00001-of-00001.safetensors"}));
    EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
}

TEST_F(ManagedModelFolderRulesTest, Q35CheckpointsAlsoNeedTheComponentsTheirRuntimeLoads) {
    const std::string mtpIndex =
        R"({"weight_map":{"mtp.head.weight":"model-mtp.safetensors","lm.weight":"model-base.safetensors"}})";
    const struct {
        std::string id;
        std::vector<std::pair<std::string, std::string>> extras;
    } cases[] = {
        {"text-chat-bonsai-2-5-27b-2bit",
         {{"hadamard.json", "x"},
          {"generation_config.json", "x"},
          {"preprocessor_config.json", "x"},
          {"mtp/mtp-v2-head.safetensors", "x"},
          {"mtp/head-manifest.json", "x"}}},
        {"vision-chat-q38-27b-4bit",
         {{"mtp/model.safetensors", "x"},
          {"vision/config.json", "x"},
          {"vision/model.safetensors.index.json", twoShardIndex},
          {"vision/model-00001-of-00018.safetensors", "x"},
          {"vision/preprocessor_config.json", "x"},
          {"vision/video_preprocessor_config.json", "x"}}},
        {"vision-chat-q38-flash-next-3bit-native-ple",
         {{"ZANDREL_PLE_STORE.json", "x"}, {"ZANDREL_PLE_PACK.json", "x"}}},
        {"text-agent-ruzudu-35b-mlx-4bit",
         {{"vision/config.json", "x"},
          {"vision/model.safetensors.index.json", twoShardIndex},
          {"vision/model-00001-of-00016.safetensors", "x"},
          {"vision/preprocessor_config.json", "x"},
          {"vision/video_preprocessor_config.json", "x"},
          {"mtp/model.safetensors.index.json", mtpIndex},
          {"mtp/model-mtp.safetensors", "x"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        const auto spec = ManagedModelCatalog::specForExactID(testCase.id);
        ASSERT_TRUE(spec);
        ASSERT_EQ(spec->validationKind(), Kind::q35);
        const fs::path root = fs::canonical(folder_) / testCase.id;
        for (const char* file :
             {"config.json", "model.safetensors", "tokenizer.json", "chat_template.jinja"}) {
            touch(root / file);
        }
        for (const auto& [file, contents] : testCase.extras) {
            touch(root / file, contents);
        }
        EXPECT_TRUE(ManagedModelFolderRules::missingPaths(*spec, root).empty());
        for (const auto& [file, contents] : testCase.extras) {
            SCOPED_TRACE(file);
            fs::remove(root / file);
            EXPECT_EQ(ManagedModelFolderRules::missingPaths(*spec, root), std::vector<fs::path>{root / file});
            touch(root / file, contents);
        }
        // The extras never stand in for the language model itself.
        fs::remove(root / "model.safetensors");
        EXPECT_EQ(ManagedModelFolderRules::missingPaths(*spec, root),
                  std::vector<fs::path>{root / "model.safetensors.index.json"});
    }
}

TEST_F(ManagedModelFolderRulesTest, ComponentIndexesMustDecodeAndTheCompanionMustHoldThePredictionHead) {
    const fs::path root = fs::canonical(folder_);
    const Q35Resources resources{root};
    for (const char* file : {"vision/config.json", "vision/model-00001-of-00016.safetensors",
                             "vision/preprocessor_config.json", "vision/video_preprocessor_config.json"}) {
        touch(root / file);
    }
    const fs::path visionIndex = root / "vision" / "model.safetensors.index.json";
    touch(visionIndex, "not json");
    EXPECT_EQ(resources.validateRuzuduVisionComponent(), std::vector<fs::path>{visionIndex});

    const fs::path companionIndex = root / "model.safetensors.index.json";
    EXPECT_EQ(resources.validateRuzudu35BMTPCompanion(), std::vector<fs::path>{companionIndex});
    touch(companionIndex, shardIndex({"model-base.safetensors"}));
    touch(root / "model-base.safetensors");
    EXPECT_EQ(resources.validateRuzudu35BMTPCompanion(), std::vector<fs::path>{companionIndex});
    touch(companionIndex, R"({"weight_map":{"mtp.b":"z-mtp.safetensors","mtp.a":"a-mtp.safetensors"}})");
    EXPECT_EQ(resources.validateRuzudu35BMTPCompanion(),
              (std::vector<fs::path>{root / "a-mtp.safetensors", root / "z-mtp.safetensors"}));
}

TEST_F(ManagedModelFolderRulesTest, LFM2FolderIsTheSubFolderThatHoldsTheCheckpoint) {
    const ManagedModelSpec spec = makeSpec(Kind::lfm2, "text-chat-lfm25-fixture-4bit");
    const ManagedModelSpec rereded = makeSpec(Kind::rereded, "text-chat-rereded-fixture");
    const fs::path root = fs::canonical(folder_);
    touch(root / "README.md");
    EXPECT_EQ(ManagedModelFolderRules::normalizedRootURL(spec, root), root);
    for (const char* file : {"4bit/config.json", "4bit/model.safetensors", "4bit/tokenizer.json",
                             "4bit/tokenizer_config.json", ".hidden/config.json"}) {
        touch(root / file);
    }
    const fs::path normalised = ManagedModelFolderRules::normalizedRootURL(spec, root);
    EXPECT_EQ(normalised, root / "4bit");
    EXPECT_EQ(ManagedModelFolderRules::normalizedRootURL(spec, normalised), normalised);
    EXPECT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
    // Rereded looks one level down the same way, from inside its own check.
    EXPECT_TRUE(ManagedModelFolderRules::missingPaths(rereded, root).empty());
    fs::remove(root / "4bit" / "tokenizer.json");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(rereded, root),
              std::vector<fs::path>{root / "4bit" / "tokenizer.json"});
}

TEST_F(ManagedModelFolderRulesTest, FoldersKnownOnlyByIntegrityPinsAreNeverReadyAndSaySo) {
    for (const char* file :
         {"config.json", "model.safetensors", "model_index.json", "native/model.safetensors",
          "lightning/Qwen-Image-Edit-2511-Lightning-4steps-V1.0-bf16.safetensors"}) {
        touch(folder_ / file);
    }
    const std::vector<ManagedModelSpec> specs = {
        *ManagedModelCatalog::specForExactID("image-qwen-edit-2511-lightning"),
        makeSpec(Kind::sortformer, "speech-diarization-nemotron3"),
        makeSpec(Kind::moge2, "vision-geometry-fixture"),
        makeSpec(Kind::videoDepthAnything, "vision-depth-fixture"),
        makeSpec(Kind::depthAnything3, "vision-depth-fixture"),
        makeSpec(Kind::tripoSR, "image-3d-fixture"),
        makeSpec(Kind::instantMesh, "image-3d-fixture"),
        makeSpec(Kind::trellis2, "image-3d-trellis2-4b"),
        makeSpec(Kind::apBWE, "audio-bandwidth-apbwe"),
        makeSpec(Kind::univerSR, "audio-superres-universr"),
    };
    for (const ManagedModelSpec& spec : specs) {
        SCOPED_TRACE(spec.id());
        EXPECT_EQ(
            ManagedModelFolderRules::validationMessages(spec, folder_),
            std::vector<std::string>{"Missing exact artifact pin for managed model " + spec.id() + "."});
        EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(spec, folder_));
    }
    const ManagedModelSpec roFormer = makeSpec(Kind::roFormer, "audio-separate-fixture");
    EXPECT_EQ(ManagedModelFolderRules::validationMessages(roFormer, folder_),
              std::vector<std::string>{"Unsupported managed RoFormer model id: audio-separate-fixture"});
    EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(roFormer, folder_));
}

TEST_F(ManagedModelFolderRulesTest, LightningEditModelAlsoNeedsItsLightningWeights) {
    for (const char* file :
         {"model_index.json", "scheduler/scheduler_config.json", "transformer/config.json",
          "transformer/diffusion_pytorch_model.safetensors", "text_encoder/config.json",
          "text_encoder/model.safetensors", "vae/config.json", "vae/diffusion_pytorch_model.safetensors",
          "tokenizer/tokenizer_config.json", "tokenizer/vocab.json", "tokenizer/merges.txt"}) {
        touch(folder_ / file);
    }
    const ManagedModelSpec edit = *ManagedModelCatalog::specForExactID("image-qwen-edit-2511");
    const ManagedModelSpec lightning = *ManagedModelCatalog::specForExactID("image-qwen-edit-2511-lightning");
    EXPECT_TRUE(ManagedModelFolderRules::missingPaths(edit, folder_).empty());
    const fs::path weights =
        fs::canonical(folder_) / "lightning" / "Qwen-Image-Edit-2511-Lightning-4steps-V1.0-bf16.safetensors";
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(lightning, folder_), std::vector<fs::path>{weights});
    touch(weights);
    EXPECT_TRUE(ManagedModelFolderRules::missingPaths(lightning, folder_).empty());
}

TEST_F(ManagedModelFolderRulesTest, TesseraInstallNeedsItsPinnedSourceCheckpoint) {
    const ManagedModelSpec teacher = *ManagedModelCatalog::specForExactID("vision-embed-tessera-v2-teacher");
    const fs::path checkpoint = fs::canonical(folder_) / "ckpt" / "tessera_v2_2B_teacher.pt";
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(teacher, folder_), std::vector<fs::path>{checkpoint});
    touch(checkpoint);
    EXPECT_TRUE(ManagedModelFolderRules::missingPaths(teacher, folder_).empty());
    // A TESSERA entry the source table does not know is never complete.
    const ManagedModelSpec unknown = makeSpec(Kind::tessera, "vision-embed-tessera-v3");
    EXPECT_EQ(ManagedModelFolderRules::missingPaths(unknown, folder_),
              std::vector<fs::path>{fs::canonical(folder_)});
}

TEST_F(ManagedModelFolderRulesTest, RuntimeLocationIsTheReadyFolderOfTheActiveStore) {
    const ScopedEnvironmentVariable home("HOME", folder_.string());
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (folder_ / "config").string());
    const ScopedEnvironmentVariable data("XDG_DATA_HOME", (folder_ / "data").string());
    const ScopedEnvironmentVariable models("ZANDREL_MODELS_DIR", (folder_ / "models").string());
    const auto fill = [](const fs::path& root) {
        for (const char* file :
             {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}) {
            touch(root / file);
        }
    };

    const ManagedModelSpec unmanaged = makeSpec(Kind::hfTextChat, "text-chat-not-a-managed-id");
    EXPECT_EQ(ManagedModelFolderRules::managedRuntimeURL(unmanaged), std::nullopt);
    fill(folder_ / "models" / unmanaged.id());
    EXPECT_EQ(ManagedModelFolderRules::managedRuntimeURL(unmanaged),
              fs::canonical(folder_ / "models" / unmanaged.id()));

    const auto& specs = ManagedModelCatalog::allKnownSpecs();
    const auto managed = std::find_if(specs.begin(), specs.end(), [](const ManagedModelSpec& spec) {
        return spec.modelID() && spec.validationKind() == Kind::hfTextChat &&
               !spec.installShape().isSingleFile();
    });
    ASSERT_NE(managed, specs.end());
    EXPECT_EQ(ManagedModelFolderRules::managedRuntimeURL(*managed), std::nullopt);
    fill(folder_ / "models" / managed->id());
    // A store folder counts as the model's only when its manifest says so.
    EXPECT_EQ(ManagedModelFolderRules::managedRuntimeURL(*managed), std::nullopt);
    ZandrelModelManifest manifest{};
    manifest.schemaVersion = 3;
    manifest.id = managed->id();
    ASSERT_FALSE(manifest.write(folder_ / "models" / managed->id()));
    const auto found = ManagedModelFolderRules::managedRuntimeURL(*managed);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::canonical(*found), fs::canonical(folder_ / "models" / managed->id()));
}

// The catalog entry a layout's folder is installed as: the layout's own id when the catalog has
// it, else the first managed folder model of the same kind whose rule takes the complete folder.
std::optional<ManagedModelSpec> catalogSpecFor(const LayoutCase& layout, const fs::path& root) {
    if (auto spec = ManagedModelCatalog::specForExactID(layout.id);
        spec && spec->validationKind() == layout.kind && spec->modelID()) {
        return spec;
    }
    for (const ManagedModelSpec& spec : ManagedModelCatalog::allKnownSpecs()) {
        if (spec.validationKind() == layout.kind && spec.modelID() && !spec.installShape().isSingleFile() &&
            ManagedModelFolderRules::isManagedRuntimeReady(spec, root)) {
            return spec;
        }
    }
    return std::nullopt;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += text + "\n";
    }
    return joined;
}

TEST_F(ManagedModelFolderRulesTest, ValidatorAndReadinessAgreeAboutEveryRequiredFileOfEveryLayout) {
    const auto nothingInstalled = [](ManagedModelID) -> std::optional<fs::path> { return std::nullopt; };
    std::set<Kind> covered;
    int position = 0;
    for (const LayoutCase& layout : layoutCases()) {
        SCOPED_TRACE(layout.id);
        const fs::path root = folder_ / std::to_string(position++);
        writeLayout(root, layout);
        const auto spec = catalogSpecFor(layout, root);
        if (!spec) {
            continue;
        }
        SCOPED_TRACE(spec->id());
        const auto manifest = ManagedModelTemplateManifest::templateManifest(*spec->modelID(), {});
        ASSERT_FALSE(manifest.write(root));
        // What the manifest's own wording draws is no finding about the files.
        std::vector<std::string> manifestWarnings;
        std::vector<std::string> manifestErrors;
        ZandrelModelManifestSemantics::validateManifestSemantics(manifest, spec->id(), manifestWarnings,
                                                                 manifestErrors);
        const auto fileErrors = [&] {
            std::vector<std::string> errors =
                ZandrelModelValidator::validate(root, spec->id(), nothingInstalled).errors;
            std::erase_if(errors, [&](const std::string& line) {
                return std::find(manifestErrors.begin(), manifestErrors.end(), line) != manifestErrors.end();
            });
            return errors;
        };
        ASSERT_TRUE(ManagedModelFolderRules::isManagedRuntimeReady(*spec, root));
        EXPECT_EQ(fileErrors(), std::vector<std::string>{});
        covered.insert(layout.kind);

        for (const std::string& file : layout.files) {
            SCOPED_TRACE(file);
            const fs::path aside = folder_ / "aside";
            fs::rename(root / file, aside);
            const bool ready = ManagedModelFolderRules::isManagedRuntimeReady(*spec, root);
            const auto errors = fileErrors();
            EXPECT_EQ(errors.empty(), ready) << lines(errors);
            if (!ready) {
                for (const fs::path& path : ManagedModelFolderRules::missingPaths(*spec, root)) {
                    const bool named =
                        std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
                            return line.find(path.string()) != std::string::npos;
                        });
                    EXPECT_TRUE(named) << path << "\n" << lines(errors);
                }
            }
            fs::rename(aside, root / file);
        }
    }
    EXPECT_GE(covered.size(), 60u);
}

TEST_F(ManagedModelFolderRulesTest, ShardsCountOnlyWhenTheWeightsLoaderWouldOpenThem) {
    const ManagedModelSpec spec = makeSpec(Kind::hfTextChat);
    const fs::path outside = fs::canonical(folder_);
    const fs::path root = outside / "model";
    for (const char* file : {"config.json", "tokenizer.json", "tokenizer_config.json"}) {
        touch(root / file);
    }
    touch(outside / "outside.safetensors", foldertest::safetensorsShard(64, 64));
    touch(outside / "outside-index.json", shardIndex({"model-00001-of-00001.safetensors"}));
    const fs::path index = root / "model.safetensors.index.json";
    const fs::path shard = root / "model-00001-of-00001.safetensors";
    const std::string ownIndex = shardIndex({shard.filename().string()});

    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<fs::path> missing;
    } cases[] = {
        {"whole shard", [&] { touch(shard, foldertest::safetensorsShard(64, 64)); }, {}},
        {"shard shorter than the tensors its header places",
         [&] { touch(shard, foldertest::safetensorsShard(64, 63)); },
         {shard}},
        {"shard shorter than a header", [&] { touch(shard, "abc"); }, {shard}},
        {"folder in the shard's place", [&] { fs::create_directories(shard); }, {shard}},
        {"FIFO in the shard's place", [&] { ASSERT_EQ(::mkfifo(shard.c_str(), 0600), 0); }, {shard}},
        {"shard linked from outside the folder",
         [&] { fs::create_symlink(outside / "outside.safetensors", shard); },
         {shard}},
        {"name that climbs out of the folder",
         [&] { touch(index, shardIndex({"../outside.safetensors"})); },
         {index}},
        {"absolute name",
         [&] { touch(index, shardIndex({(outside / "outside.safetensors").string()})); },
         {index}},
        {"index linked from outside the folder",
         [&] {
             fs::remove(index);
             fs::create_symlink(outside / "outside-index.json", index);
             touch(shard, foldertest::safetensorsShard(64, 64));
         },
         {index}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(shard);
        touch(index, ownIndex);
        testCase.make();
        fifotest::callWithoutWaitingOnFifo(shard, [&] {
            EXPECT_EQ(ManagedModelFolderRules::missingPaths(spec, root), testCase.missing);
            EXPECT_EQ(ManagedModelFolderRules::isManagedRuntimeReady(spec, root), testCase.missing.empty());
        });
        fs::remove_all(index);
    }
}

TEST_F(ManagedModelFolderRulesTest, DocumentsAreReadThroughTheOpenerForFilesFromOutside) {
    const fs::path fifo = folder_ / "config.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fifotest::callWithoutWaitingOnFifo(fifo, [&] {
        EXPECT_EQ(ModelFolderLayouts::readTextFile(fifo), std::nullopt);
        EXPECT_TRUE(ModelFolderLayouts::jsonObjectProblem(fifo));
    });
    const fs::path huge = folder_ / "huge.json";
    touch(huge, "{}");
    fs::resize_file(huge, ModelFolderLayouts::documentByteLimit + 1);
    EXPECT_EQ(ModelFolderLayouts::readTextFile(huge), std::nullopt);
    touch(huge, "{}");
    EXPECT_EQ(ModelFolderLayouts::readTextFile(huge), "{}");
}

TEST_F(ManagedModelFolderRulesTest, EveryIndexedShardOfEveryLayoutMustHoldWhatItsHeaderPlaces) {
    int position = 0;
    for (const LayoutCase& layout : layoutCases()) {
        const std::string index = layout.index.empty() ? twoShardIndex : layout.index;
        const bool indexed =
            std::any_of(layout.files.begin(), layout.files.end(),
                        [](const std::string& file) { return file.ends_with(".index.json"); });
        const fs::path root = fs::canonical(folder_) / std::to_string(position++);
        writeLayout(root, layout);
        const ManagedModelSpec spec = makeSpec(layout.kind, layout.id);
        for (const std::string& file : layout.files) {
            const std::string name = fs::path(file).filename().string();
            if (!indexed || !name.ends_with(".safetensors") ||
                index.find('"' + name + '"') == std::string::npos) {
                continue;
            }
            SCOPED_TRACE(layout.id + ": " + file);
            touch(root / file, foldertest::safetensorsShard(16, 8));
            const auto missing = ManagedModelFolderRules::missingPaths(spec, root);
            EXPECT_NE(std::find(missing.begin(), missing.end(), root / file), missing.end());
            EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(spec, root));
            touch(root / file);
        }
    }
}

TEST_F(ManagedModelFolderRulesTest, FoldersNoRuleHereCanJudgeAreExplainedRatherThanNamedAsAFile) {
    const fs::path root = fs::canonical(folder_);
    touch(root / "model_index.json");
    touch(root / "ckpt" / "tessera_v2_2B_teacher.pt");
    const auto noFileList = [](const std::string& id) {
        return "This build has no file list for " + id + "; it cannot verify the folder.";
    };
    const auto converted = [](const std::string& id) {
        return id +
               " runs from files converted from its download, and this build has no check for them; it "
               "cannot verify the folder.";
    };
    const struct {
        ManagedModelSpec spec;
        std::string message;
    } cases[] = {
        {makeSpec(Kind::flux3, "image-flux3-fixture"), noFileList("image-flux3-fixture")},
        {makeSpec(Kind::miniMaxH3Image, "image-minimax-fixture"), noFileList("image-minimax-fixture")},
        {makeSpec(Kind::miniMaxH3MLX, "video-minimax-fixture"), noFileList("video-minimax-fixture")},
        {makeSpec(Kind::terramindFlood, "vision-flood-fixture"), converted("vision-flood-fixture")},
        {makeSpec(Kind::terramindFire, "vision-fire-fixture"), converted("vision-fire-fixture")},
        {makeSpec(Kind::olmoEarth, "vision-earth-fixture"), converted("vision-earth-fixture")},
        // Its pinned source is all there, yet only a conversion runs.
        {*ManagedModelCatalog::specForExactID("vision-embed-tessera-v2-teacher"),
         converted("vision-embed-tessera-v2-teacher")},
        {makeSpec(Kind::tessera, "vision-embed-tessera-v3"), converted("vision-embed-tessera-v3")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.spec.id());
        EXPECT_EQ(ManagedModelFolderRules::validationMessages(testCase.spec, root),
                  std::vector<std::string>{testCase.message});
        EXPECT_FALSE(ManagedModelFolderRules::isManagedRuntimeReady(testCase.spec, root));
    }
    const auto bound = ZandrelModelValidator::validateRegisteredBinding(
        root, "vision-embed-tessera-v2-teacher", true,
        [](ManagedModelID) { return std::optional<fs::path>(); });
    EXPECT_EQ(bound.errors, std::vector<std::string>{converted("vision-embed-tessera-v2-teacher")});
}

std::string shellEcho(const std::string& word) {
    const std::string command = "printf %s " + word;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) {
        output += buffer.data();
    }
    return output;
}

TEST_F(ManagedModelFolderRulesTest, ConversionGuidanceQuotesPathsSoTheShellRunsNothingHidden) {
    const fs::path download = folder_ / "it's $(touch pwned) \"raw\" `id`";
    const ManagedModelSpec flood = makeSpec(Kind::terramindFlood, "vision-flood-fixture");
    const auto guidance = ManagedModelFolderRules::managedConversionGuidance(flood, download);
    ASSERT_TRUE(guidance);
    const std::string checkpoint = (download / "TerraMind_v1_base_ImpactMesh_flood.pt").string();
    EXPECT_NE(guidance->find("--checkpoint " + ManagedModelFolderRules::shellQuoted(checkpoint)),
              std::string::npos);
    EXPECT_NE(guidance->find("--output " + ManagedModelFolderRules::shellQuoted(download.string()) +
                             " --dtype float32. FP16 is intentionally unsupported by parity evidence."),
              std::string::npos);
    EXPECT_TRUE(guidance->starts_with("Pinned TerraMind Flood source downloaded at " + checkpoint + "."));

    EXPECT_EQ(shellEcho(ManagedModelFolderRules::shellQuoted(download.string())), download.string());
    EXPECT_FALSE(fs::exists("pwned"));

    const auto mesh = ManagedModelFolderRules::managedConversionGuidance(
        makeSpec(Kind::instantMesh, "image-3d-x"), download);
    ASSERT_TRUE(mesh);
    EXPECT_NE(
        mesh->find("--output " + ManagedModelFolderRules::shellQuoted((download / "native" / "").string())),
        std::string::npos);
    EXPECT_FALSE(ManagedModelFolderRules::managedConversionGuidance(makeSpec(Kind::hfTextChat), download));
}

}  // namespace
}  // namespace zandrel
