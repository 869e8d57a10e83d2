#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "catalog/ModelFamilyIdentifier.hpp"
#include "catalog/SoundEffectFamilyIdentification.hpp"
#include "catalog/SpeechFamilyIdentification.hpp"
#include "catalog/TextChatDefaultModel.hpp"
#include "catalog/TextChatFamilyIdentification.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;
namespace Identifier = ModelFamilyIdentifier;
using Identification = std::optional<ZandrelModelIdentification>;

Identification family(const char* id) {
    return ZandrelModelIdentification::family(id);
}
Identification managed(const char* id) {
    return ZandrelModelIdentification::managedModel(id);
}

ZandrelCommandInvocation invocation(std::map<std::string, std::vector<std::string>> values = {}) {
    return ZandrelCommandInvocation(std::move(values), {});
}

class ModelFamilyIdentifierTests : public ::testing::Test {
protected:
    // A model folder holding only the given "config.json" text; nullopt makes a folder without one.
    std::string folder(const std::string& name, const std::optional<std::string>& config) const {
        const auto path = root_ / name;
        fs::create_directories(path);
        if (config) {
            std::ofstream(path / "config.json") << *config;
        }
        return path.string();
    }

    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
};

TEST_F(ModelFamilyIdentifierTests, AliasesAreNormalisedWithoutProbingExceptExactSpellingModels) {
    const auto none = invocation();
    const struct {
        const char* capability;
        std::string model;
        Identification expected;
    } cases[] = {
        {"image.generate", "TEXT-CHAT-GEMMA4-12B-4BIT", managed("text-chat-gemma4-12b-4bit")},
        {"no.such.capability", "Ostrevan/gemma-4-12B-it-MLX-4bit", managed("text-chat-gemma4-12b-4bit")},
        {"image.generate", "text-chat-gemma4-12b-4bit", std::nullopt},
        {"image.generate", (root_ / "model").string(), std::nullopt},
        {"text.chat", " TEXT-CHAT-TAVI-AGENT", managed("text-chat-tavi-agent")},
        // Spelled exactly, the id goes to the text probe, which names its runtime.
        {"text.chat", "text-chat-tavi-agent", family("tavi")},
        {"text.chat", "text-chat-lfm25-24b-a2b-bf16", family("lfm2-a2b-24b")},
        {"text.chat", "text-chat-gemma4-12b-4bit", family("gemma4-unified")},
        // The exact-spelling model is probed under video generation, normalised elsewhere.
        {"video.generate", "VIDEO-MINIMAX-H3-FASTH3-VSA-DATAFREE-MLX", std::nullopt},
        {"video.retake", "VIDEO-MINIMAX-H3-FASTH3-VSA-DATAFREE-MLX",
         managed("video-minimax-h3-fasth3-vsa-datafree-mlx")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Identifier::identify(testCase.capability, testCase.model, none), testCase.expected)
            << testCase.capability << " " << testCase.model;
    }
}

TEST_F(ModelFamilyIdentifierTests, ProbeTablesHoldEachCapabilityOnce) {
    std::size_t total = 0;
    for (const auto* table : Identifier::domainProbes()) {
        total += table->size();
    }
    EXPECT_EQ(Identifier::probes().size(), total);
    for (const auto* capability :
         {"text.chat", "sfx.generate", "sfx.video.generate", "speech.converse", "speech.diarize",
          "speech.synthesize", "music.generate", "music.serve", "music.analyze", "music.train-adapter"}) {
        EXPECT_TRUE(Identifier::probes().contains(capability)) << capability;
    }
}

TEST_F(ModelFamilyIdentifierTests, MachineDefaultsIgnoreCandidates) {
    EXPECT_FALSE(Identifier::machineDefault("image.generate", {"image-anything"}));
    EXPECT_EQ(Identifier::machineDefault("text.chat", {}), TextChatDefaultModel::current());
    const auto tessera = Identifier::machineDefault("geo.tessera", {"ignored"});
    ASSERT_TRUE(tessera);
    EXPECT_TRUE(tessera->starts_with("vision-embed-tessera-v2-"));
}

TEST_F(ModelFamilyIdentifierTests, TextChatFoldersPickTheirRuntime) {
    const std::string a2b =
        R"({"model_type": "lfm2_moe", "hidden_size": 2048, "num_hidden_layers": 40, "num_experts": 64,
            "num_experts_per_tok": 4, "num_dense_layers": 2})";
    const std::string a1b =
        R"({"model_type": "lfm2_moe", "hidden_size": 2048, "num_hidden_layers": 32, "num_experts": 64,
            "num_experts_per_tok": 4, "num_dense_layers": 2, "quantization": {"group_size": 64, "bits": 8}})";
    const std::string moePlain =
        R"({"model_type": "lfm2_moe", "hidden_size": 2048, "num_hidden_layers": 32, "num_experts": 64})";
    const struct {
        const char* name;
        std::optional<std::string> config;
        Identification expected;
    } cases[] = {
        {"a2b", a2b, family("lfm2-a2b-24b")},
        {"a1b", a1b, family("lfm2-a1b")},
        {"moe", moePlain, family("lfm2")},
        {"vl", R"({"model_type": "lfm2_vl"})", family("lfm2-vl")},
        {"loop", R"({"model_type": "rereded2_loop"})", family("rereded2")},
        {"vozed", R"({"model_type": "vozed"})", family("vozed")},
        {"rareziv", R"({"model_type": "rareziv1"})", family("rareziv")},
        // Unreadable or missing configurations only make the folder rules not match.
        {"broken", "{not json", std::nullopt},
        {"empty", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto path = folder(testCase.name, testCase.config);
        EXPECT_EQ(Identifier::identify("text.chat", path, invocation()), testCase.expected) << testCase.name;
    }
}

TEST_F(ModelFamilyIdentifierTests, FoldersNeedAPathPrefixAndExpandTheHomeFolder) {
    const auto home = folder("home", std::nullopt);
    folder("home/lfm", R"({"model_type": "lfm2", "hidden_size": 1024, "num_hidden_layers": 16})");
    {
        const ScopedEnvironmentVariable scopedHome("HOME", home);
        EXPECT_EQ(Identifier::lfm2Family("~/lfm"), TextChatFamily::lfm2);
        EXPECT_EQ(Identifier::identify("speech.converse", "~/zavi", invocation()), std::nullopt);
        folder("home/zavi", R"({"model_type": "zavi"})");
        EXPECT_EQ(Identifier::identify("speech.converse", "~/zavi", invocation()), family("zavi"));
    }

    const auto previousFolder = fs::current_path();
    fs::current_path(home);
    EXPECT_FALSE(Identifier::lfm2Family("lfm"));
    EXPECT_EQ(Identifier::lfm2Family("./lfm"), TextChatFamily::lfm2);
    fs::current_path(previousFolder);
}

TEST_F(ModelFamilyIdentifierTests, TextChatFamilyOfFixedNamesAndFallback) {
    EXPECT_EQ(Identifier::textChatFamily("text-chat-tavi-agent"), TextChatFamily::tavi);
    EXPECT_EQ(Identifier::textChatFamily("text-chat-diffusiongemma-26b-optiq-4bit"),
              TextChatFamily::vuvedodurUrezu);
    EXPECT_EQ(Identifier::textChatFamily("text-chat-rareziv1-8bit"), TextChatFamily::rareziv);
    EXPECT_EQ(Identifier::textChatFamily("text-chat-bonsai-2-5-27b-2bit"), TextChatFamily::rerevu25);
    EXPECT_EQ(Identifier::textChatFamily("something-unknown"), TextChatFamily::q35VL);
    // Q3.5 runtimes are only named for models with a known hub profile.
    EXPECT_EQ(Identifier::textChatProbe("something-unknown", invocation()), std::nullopt);
    EXPECT_EQ(rawValue(TextChatFamily::lfm2A2B), "lfm2-a2b-24b");
    EXPECT_EQ(rawValue(TextChatFamily::tavi), "tavi");
}

TEST_F(ModelFamilyIdentifierTests, SpeechSynthesisFoldersByTypeSpeakersAndMode) {
    const std::string speakers = R"({"talker_config": {"spk_id": {"vivian": 3000, "aiden": 3001}}})";
    const struct {
        const char* name;
        std::string config;
        const char* mode;
        Identification expected;
    } cases[] = {
        {"voices", speakers, nullptr, family("custom-voice")},
        {"voices-clone", speakers, "clone", family("clone")},
        {"no-speakers", R"({"talker_config": {"spk_id": {}}})", nullptr, family("style")},
        {"no-talker", R"({"model_type": null})", nullptr, family("style")},
        {"talker-string", R"({"model_type": "breeze", "talker_config": "x"})", nullptr, std::nullopt},
        {"fish", R"({"model_type": "fish_omni"})", "clone", family("drama3-clone")},
        {"fish-plain", R"({"model_type": "fish_omni"})", nullptr, family("drama3")},
        {"varidi", R"({"model_type": "gradium_varidi_tts"})", "clone", family("varidi")},
        {"breeze", R"({"model_type": "breeze"})", nullptr, family("breeze")},
        {"breeze-clone", R"({"model_type": "breeze"})", "clone", family("breeze-clone")},
        {"broken", "nope", nullptr, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto path = folder(testCase.name, testCase.config);
        std::map<std::string, std::vector<std::string>> values;
        if (testCase.mode) {
            values["--mode"] = {testCase.mode};
        }
        EXPECT_EQ(Identifier::identify("speech.synthesize", path, invocation(values)), testCase.expected)
            << testCase.name;
    }
    const auto table = Qwen3TTSSpeakerTable::decode(nlohmann::json::parse(R"({"talker_config": {"spk_id":
        {"zed": 1, "mia": 2, "abe": 3}}})"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->names, (std::vector<std::string>{"abe", "mia", "zed"}));
}

TEST_F(ModelFamilyIdentifierTests, DiarizationAndConversationFolders) {
    const auto directory = folder("diarizer", std::nullopt);
    std::ofstream(root_ / "weights.bin") << "x";
    EXPECT_EQ(Identifier::identify("speech.diarize", directory, invocation()), family("sortformer"));
    EXPECT_EQ(Identifier::identify("speech.diarize", (root_ / "weights.bin").string(), invocation()),
              std::nullopt);
    EXPECT_EQ(Identifier::identify("speech.diarize", (root_ / "missing").string(), invocation()),
              std::nullopt);

    EXPECT_EQ(
        Identifier::identify("speech.converse", folder("zavi", R"({"model_type": "zavi"})"), invocation()),
        family("zavi"));
    EXPECT_EQ(
        Identifier::identify("speech.converse", folder("other", R"({"model_type": "breeze"})"), invocation()),
        std::nullopt);
}

TEST_F(ModelFamilyIdentifierTests, SoundEffectsAnswerOtherKindsWithTheirManagedID) {
    const auto weights = folder("mmaudio", std::nullopt);
    std::ofstream(fs::path(weights) / "mmaudio_large_44k_v2_fp16.safetensors") << "x";
    const struct {
        const char* model;
        Identification textToAudio;
        Identification videoToAudio;
    } cases[] = {
        {"sfx-woosh-dflow", family("woosh-dflow"), managed("sfx-woosh-dflow")},
        {"sfx-woosh-flow", family("woosh-flow"), managed("sfx-woosh-flow")},
        {"sfx-woosh-vflow-8s", managed("sfx-woosh-vflow-8s"), family("woosh-vflow")},
        {"sfx-woosh-dvflow-8s", managed("sfx-woosh-dvflow-8s"), family("woosh-dvflow")},
        {"sfx-mmaudio-large-44k-v2", family("mmaudio"), family("mmaudio")},
        {"sfx-unknown", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Identifier::soundEffectGenerateProbe(testCase.model, invocation()), testCase.textToAudio)
            << testCase.model;
        EXPECT_EQ(Identifier::soundEffectVideoGenerateProbe(testCase.model, invocation()),
                  testCase.videoToAudio)
            << testCase.model;
    }
    EXPECT_EQ(Identifier::identify("sfx.generate", weights, invocation()), family("mmaudio"));
}

TEST_F(ModelFamilyIdentifierTests, MusicCommandLinesPickTheirRuntime) {
    const auto root = folder("checkpoints", std::nullopt);
    const struct {
        const char* capability;
        std::string model;
        std::map<std::string, std::vector<std::string>> options;
        Identification expected;
    } cases[] = {
        {"music.generate", "", {}, managed("music-acestep")},
        {"music.generate", "", {{"--checkpoints-root", {root}}}, std::nullopt},
        {"music.generate",
         "",
         {{"--decoder-subdirectory", {" acestep-v15-turbo "}}},
         managed("music-acestep")},
        {"music.generate", "", {{"--decoder-subdirectory", {"acestep-v15-sft"}}}, std::nullopt},
        {"music.generate", "", {{"--model", {"music-magenta-rt2-base"}}}, family("magenta-rt2")},
        {"music.generate", "", {{"--model", {"minimaxai/minimax-music3"}}}, family("minimax-music3")},
        {"music.generate", "", {{"--model", {"music-yue2"}}}, family("yue2")},
        {"music.serve", "music-acestep-lm-4b", {}, std::nullopt},
        {"music.serve", "music-acestep-lm-4b", {{"--checkpoints-root", {root}}}, family("ace-step")},
        {"music.serve", "music-minimax-music3", {}, family("minimax-music3")},
        {"music.serve", "music-acestep", {}, family("ace-step")},
        {"music.analyze", "music-minimax-music3", {}, std::nullopt},
        {"music.train-adapter", "music-acestep-lm-1.7b", {{"--checkpoints-root", {"x"}}}, family("ace-step")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Identifier::identify(testCase.capability, testCase.model, invocation(testCase.options)),
                  testCase.expected)
            << testCase.capability << " " << testCase.model;
    }
    const auto yue = folder("yue", R"({"model_type": "yue2"})");
    EXPECT_EQ(Identifier::identify("music.generate", "", invocation({{"--model", {yue}}})), family("yue2"));
}

}  // namespace
}  // namespace zandrel
