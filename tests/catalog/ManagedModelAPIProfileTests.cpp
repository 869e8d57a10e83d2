#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "catalog/ManagedModelAPIProfile.hpp"
#include "catalog/QwenImageEditRepository.hpp"

namespace zandrel {
namespace {

using Level = ManagedModelThinkingLevel;
using Modality = ManagedModelAPIModality;
using Category = ManagedModelCategory;

TEST(ManagedModelAPIProfile, ReasonsOnlyWithThinkingLevels) {
    const auto fixed = ManagedModelAPIProfile::q36(16384, true);
    EXPECT_TRUE(fixed.reasoning());
    EXPECT_EQ(fixed.thinkingLevels, std::vector<Level>{Level::high});
    EXPECT_FALSE(ManagedModelAPIProfile::q36(16384, false).reasoning());
}

TEST(ManagedModelAPIProfile, ServesTheOlderQwenEngineThroughTheNewerOne) {
    const auto fallback = ManagedModelAPIProfile::runtimeFallback(RuntimeServingEngine::textChatQ35);
    EXPECT_EQ(fallback.servingEngine, RuntimeServingEngine::textChatQ36);
    EXPECT_EQ(fallback.contextWindow, 16384);
    EXPECT_EQ(fallback, ManagedModelAPIProfile::runtimeFallback(RuntimeServingEngine::textChatQ36));
    EXPECT_TRUE(isCompatible(RuntimeServingEngine::textChatQ35, RuntimeServingEngine::textChatQ36));
    EXPECT_FALSE(isCompatible(RuntimeServingEngine::textChatQ36, RuntimeServingEngine::textChatLFM2));
}

TEST(ManagedModelAPIProfile, FallsBackToAChatProfileOfACompatibleEngineForEveryEngine) {
    for (const auto engine : allCases<RuntimeServingEngine>()) {
        const auto fallback = ManagedModelAPIProfile::runtimeFallback(engine);
        ASSERT_TRUE(fallback.servingEngine) << toString(engine);
        EXPECT_TRUE(isCompatible(*fallback.servingEngine, engine)) << toString(engine);
        EXPECT_EQ(fallback.task, ManagedModelAPITask::chatCompletions) << toString(engine);
        EXPECT_EQ(fallback.outputModalities, std::vector<Modality>{Modality::text}) << toString(engine);
        EXPECT_TRUE(fallback.contextWindow && fallback.maximumOutputTokens) << toString(engine);
    }
    const auto rareziv = ManagedModelAPIProfile::runtimeFallback(RuntimeServingEngine::textChatRareziv);
    EXPECT_EQ(rareziv.contextWindow, 262144);
    EXPECT_EQ(rareziv.maximumOutputTokens, 16384);
    EXPECT_EQ(rareziv.thinkingLevels, (std::vector<Level>{Level::off, Level::high}));
}

TEST(ManagedModelAPIProfile, GivesDeepseekItsOwnWireHabits) {
    const auto profile =
        ManagedModelAPIProfile::runtimeFallback(RuntimeServingEngine::textChatDeepseekV4Flash);
    EXPECT_EQ(profile.contextWindow, 32768);
    EXPECT_EQ(profile.maximumOutputTokens, 32768);
    EXPECT_EQ(ManagedModelAPIProfile::deepseekV4Flash(65536).maximumOutputTokens, 65536);
    EXPECT_EQ(profile.compatibility.maxTokensField, ManagedModelMaxTokensField::maxTokens);
    EXPECT_FALSE(profile.compatibility.supportsDeveloperRole);
    EXPECT_EQ(profile.compatibility.thinkingFormat, ManagedModelThinkingFormat::deepseek);
    EXPECT_TRUE(profile.compatibility.requiresReasoningContentOnAssistantMessages);
    EXPECT_TRUE(profile.supportsRawProxy);
}

TEST(ManagedModelAPIProfile, MapsAndWeighsThinkingLevelsPerFamily) {
    const auto bolt = ManagedModelAPIProfile::nemotronBolt();
    EXPECT_EQ(bolt.servingEngine, RuntimeServingEngine::textChatNemotronH);
    EXPECT_EQ(bolt.thinkingLevelMap.at(Level::high), Level::high);

    const auto rereded = ManagedModelAPIProfile::rereded2();
    EXPECT_TRUE(rereded.thinkingLevelMap.empty());
    EXPECT_EQ(rereded.reasoningEffortStrengths.size(), allCases<Level>().size());
    EXPECT_EQ(rereded.reasoningEffortStrengths.at(Level::xhigh), 0.99);
    EXPECT_EQ(rereded.reasoningEffortStrengths.at(Level::max), 0.99);

    // Every level a family maps onto is one it accepts.
    for (const auto& profile :
         {ManagedModelAPIProfile::q38(262144), ManagedModelAPIProfile::museGlimmer(131072),
          ManagedModelAPIProfile::deepseekV4Flash(32768), bolt,
          ManagedModelAPIProfile::nemotronOmni(131072)}) {
        for (const auto& [requested, used] : profile.thinkingLevelMap) {
            EXPECT_NE(std::find(profile.thinkingLevels.begin(), profile.thinkingLevels.end(), used),
                      profile.thinkingLevels.end())
                << toString(requested);
        }
    }
}

TEST(ManagedModelAPIProfile, GivesCompanionProfilesByCategory) {
    const struct {
        const char* id;
        std::optional<Category> category;
        std::optional<ManagedModelAPITask> task;
    } cases[] = {
        {"image-flux1-dev", Category::image, ManagedModelAPITask::imageGenerations},
        {"text-embed-qwen3-0.6b", Category::textEmbed, ManagedModelAPITask::embeddings},
        {"speech-asr-qwen3", Category::speechASR, ManagedModelAPITask::audioTranscriptions},
        {"speech-tts-qwen3-nano", Category::speechTTS, ManagedModelAPITask::audioSpeech},
        {"vision-depth-example", Category::visionDepth, ManagedModelAPITask::visionDepth},
        {"image-3d-example", Category::image3D, ManagedModelAPITask::visionImageTo3D},
        {"Qwen/Qwen-Image-Edit", Category::textChat, ManagedModelAPITask::imageEdits},
        {"image-qwen-edit-2511", std::nullopt, ManagedModelAPITask::imageEdits},
        {"text-chat-gemma4", Category::textChat, std::nullopt},
        {"text-code-qwen3", Category::textCode, std::nullopt},
        {"music-example", Category::music, std::nullopt},
        {"video-example", Category::video, std::nullopt},
        {"image-flux1-dev", std::nullopt, std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto profile = ManagedModelAPIProfile::companion(entry.id, entry.category);
        EXPECT_EQ(profile.has_value(), entry.task.has_value()) << entry.id;
        if (profile && entry.task) {
            EXPECT_EQ(profile->task, *entry.task) << entry.id;
            EXPECT_EQ(profile->servingEngine, std::nullopt) << entry.id;
            EXPECT_FALSE(profile->toolCall || profile->supportsRawProxy || profile->reasoning()) << entry.id;
        }
    }
}

TEST(ManagedModelAPIProfile, GivesTheSmallRivoDeciderTheShorterWindow) {
    const auto window = [](const char* id) {
        return ManagedModelAPIProfile::companion(id, Category::textDecide).value().contextWindow;
    };
    EXPECT_EQ(window("text-decide-rivo"), 512);
    EXPECT_EQ(window("text-decide-rivo-large"), 1024);
    EXPECT_EQ(window("text-decide-rivo "), 1024);
    const auto decide = ManagedModelAPIProfile::companion("text-decide-rivo", Category::textDecide).value();
    EXPECT_EQ(decide.maximumOutputTokens, 0);
    EXPECT_TRUE(decide.structuredOutput);
}

TEST(ManagedModelAPIVocabularies, ParseExactlyTheirRawValues) {
    EXPECT_EQ(fromString<ManagedModelAPIModality>("3d"), Modality::threeD);
    EXPECT_EQ(fromString<ManagedModelMaxTokensField>("max_completion_tokens"),
              ManagedModelMaxTokensField::maxCompletionTokens);
    EXPECT_EQ(fromString<ManagedModelAPITask>("vision.image_to_3d"), ManagedModelAPITask::visionImageTo3D);
    EXPECT_EQ(fromString<ManagedModelThinkingLevel>("High"), std::nullopt);
    EXPECT_EQ(fromString<RuntimeServingEngine>("text-chat-flint"), RuntimeServingEngine::textChatVozed);
}

TEST(QwenImageEditRepository, RecognisesItsModelsByIdOrRepository) {
    const struct {
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"qwen-image-edit", "qwen-image-edit"},
        {"Qwen/Qwen-Image-Edit", "qwen-image-edit"},
        {"  QWEN/QWEN-IMAGE-EDIT-2511:lightning", "image-qwen-edit-2511"},
        {"image-qwen-edit-2511", "image-qwen-edit-2511"},
        {"image-qwen-edit-2511-lightning", "image-qwen-edit-2511-lightning"},
        {"Qwen/Qwen-Image-Edit-2512", std::nullopt},
        {"", std::nullopt},
        {":qwen-image-edit", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(QwenImageEditRepository::canonicalModelId(entry.name), entry.expected) << entry.name;
    }
}

}  // namespace
}  // namespace zandrel
