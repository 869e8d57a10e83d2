#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "catalog/ManagedModelFolderRules.hpp"
#include "catalog/ModelFolderLayouts.hpp"
#include "catalog/Q35Resources.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedModelValidationKind;

void touch(const fs::path& file, const std::string& contents = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << contents;
}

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
    };
}

class ManagedModelFolderRulesTest : public TemporaryFolderTest {};

TEST_F(ManagedModelFolderRulesTest, MessagesNameEachMissingRequiredFileOfEveryLayout) {
    for (const LayoutCase& layout : layoutCases()) {
        SCOPED_TRACE(std::string(toString(layout.kind)));
        const fs::path root = folder_ / (std::string(toString(layout.kind)) + "-" + layout.id);
        for (const std::string& file : layout.files) {
            const bool isIndex = file.ends_with(".index.json");
            touch(root / file, !isIndex ? "x" : layout.index.empty() ? twoShardIndex : layout.index);
        }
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
