#include "catalog/ManagedModelAPIProfile.hpp"

#include <utility>

#include "catalog/QwenImageEditRepository.hpp"

namespace zandrel {

namespace {

using Level = ManagedModelThinkingLevel;
using Modality = ManagedModelAPIModality;
using Task = ManagedModelAPITask;
using Engine = RuntimeServingEngine;

// The support flags of the family tables, in their column order.
struct Flags {
    bool toolCall;
    bool structuredOutput;
    bool toolChoice;
    bool stopSequences;
    bool seed;
    bool penalties;
    bool logprobs;
    bool providerThinkingControls;
    bool rawProxy;
};

struct ChatValues {
    Engine engine;
    std::vector<Modality> input;
    std::int64_t contextWindow;
    std::int64_t maximumOutputTokens;
    std::vector<Level> thinkingLevels = {};
    std::map<Level, Level> thinkingLevelMap = {};
    std::map<Level, double> strengths = {};
};

ManagedModelAPIProfile chatProfile(ChatValues values, Flags flags,
                                   ManagedModelOpenAICompatibilityProfile compatibility =
                                       ManagedModelOpenAICompatibilityProfile::standard()) {
    ManagedModelAPIProfile profile;
    profile.task = Task::chatCompletions;
    profile.servingEngine = values.engine;
    profile.inputModalities = std::move(values.input);
    profile.outputModalities = {Modality::text};
    profile.contextWindow = values.contextWindow;
    profile.maximumOutputTokens = values.maximumOutputTokens;
    profile.thinkingLevels = std::move(values.thinkingLevels);
    profile.thinkingLevelMap = std::move(values.thinkingLevelMap);
    profile.reasoningEffortStrengths = std::move(values.strengths);
    profile.toolCall = flags.toolCall;
    profile.structuredOutput = flags.structuredOutput;
    profile.compatibility = compatibility;
    profile.supportsRawProxy = flags.rawProxy;
    profile.supportsToolChoice = flags.toolChoice;
    profile.supportsStopSequences = flags.stopSequences;
    profile.supportsSeed = flags.seed;
    profile.supportsPenalties = flags.penalties;
    profile.supportsLogprobs = flags.logprobs;
    profile.supportsProviderThinkingControls = flags.providerThinkingControls;
    return profile;
}

ManagedModelOpenAICompatibilityProfile withReasoningEffort() {
    auto compatibility = ManagedModelOpenAICompatibilityProfile::standard();
    compatibility.supportsReasoningEffort = true;
    return compatibility;
}

ManagedModelAPIProfile companionProfile(Task task, std::vector<Modality> input, std::vector<Modality> output,
                                        std::optional<std::int64_t> contextWindow = std::nullopt,
                                        std::optional<std::int64_t> maximumOutputTokens = std::nullopt,
                                        bool structuredOutput = false) {
    ManagedModelAPIProfile profile;
    profile.task = task;
    profile.inputModalities = std::move(input);
    profile.outputModalities = std::move(output);
    profile.contextWindow = contextWindow;
    profile.maximumOutputTokens = maximumOutputTokens;
    profile.structuredOutput = structuredOutput;
    return profile;
}

}  // namespace

ManagedModelAPIProfile ManagedModelAPIProfile::textCode(std::int64_t contextWindow,
                                                        std::int64_t maximumOutputTokens) {
    return chatProfile({Engine::textCode, {Modality::text}, contextWindow, maximumOutputTokens},
                       {false, false, false, true, false, false, false, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::klein(std::int64_t contextWindow) {
    return chatProfile({Engine::textChatKlein, {Modality::text}, contextWindow, 4096},
                       {false, true, false, false, false, false, false, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::gemma4(std::vector<Modality> inputModalities,
                                                      std::int64_t contextWindow) {
    return chatProfile({Engine::textChatGemma4, std::move(inputModalities), contextWindow, 4096},
                       {true, true, true, false, false, false, false, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::vuvedodurUrezu() {
    return chatProfile({Engine::textChatVuvedodurUrezu, {Modality::text}, 32768, 256},
                       {true, false, true, true, true, false, false, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::laguna(std::int64_t contextWindow) {
    return chatProfile({Engine::textChatLaguna, {Modality::text}, contextWindow, 4096, {Level::high}},
                       {true, false, true, true, false, false, true, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::q36(std::int64_t contextWindow, bool fixedReasoning) {
    std::vector<Level> levels;
    if (fixedReasoning) {
        levels = {Level::high};
    }
    return chatProfile({Engine::textChatQ36, {Modality::text, Modality::image}, contextWindow, 4096, levels},
                       {true, true, true, false, true, true, true, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::q38(std::int64_t contextWindow) {
    return chatProfile(
        {Engine::textChatQ36,
         {Modality::text, Modality::image},
         contextWindow,
         4096,
         {Level::off, Level::low, Level::medium, Level::xhigh},
         {{Level::minimal, Level::low}, {Level::high, Level::xhigh}, {Level::max, Level::xhigh}},
         {{Level::minimal, 0.2},
          {Level::low, 0.2},
          {Level::medium, 0.5},
          {Level::high, 1.0},
          {Level::xhigh, 1.0},
          {Level::max, 1.0}}},
        {true, true, true, false, true, true, true, false, false}, withReasoningEffort());
}

ManagedModelAPIProfile ManagedModelAPIProfile::lfm2(std::vector<Modality> inputModalities,
                                                    std::int64_t contextWindow,
                                                    std::vector<ThinkingLevel> thinkingLevels) {
    return chatProfile(
        {Engine::textChatLFM2, std::move(inputModalities), contextWindow, 4096, std::move(thinkingLevels)},
        {true, false, true, false, false, false, false, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::deepseekV4Flash(std::int64_t contextWindow) {
    ManagedModelOpenAICompatibilityProfile compatibility;
    compatibility.supportsStore = false;
    compatibility.supportsDeveloperRole = false;
    compatibility.supportsReasoningEffort = true;
    compatibility.supportsUsageInStreaming = true;
    compatibility.supportsFinishReason = true;
    compatibility.maxTokensField = ManagedModelMaxTokensField::maxTokens;
    compatibility.supportsStrictMode = false;
    compatibility.thinkingFormat = ManagedModelThinkingFormat::deepseek;
    compatibility.requiresReasoningContentOnAssistantMessages = true;
    return chatProfile({Engine::textChatDeepseekV4Flash,
                        {Modality::text, Modality::image},
                        contextWindow,
                        contextWindow,
                        {Level::off, Level::minimal, Level::low, Level::medium, Level::high, Level::xhigh},
                        {{Level::minimal, Level::low}}},
                       {true, false, true, true, true, true, true, true, true}, compatibility);
}

ManagedModelAPIProfile ManagedModelAPIProfile::museGlimmer(std::int64_t contextWindow) {
    return chatProfile({Engine::textChatMuseGlimmer,
                        {Modality::text, Modality::image},
                        contextWindow,
                        4096,
                        {Level::minimal, Level::low, Level::medium, Level::high, Level::xhigh, Level::max},
                        {{Level::minimal, Level::low}, {Level::max, Level::xhigh}},
                        {{Level::minimal, 0.1},
                         {Level::low, 0.25},
                         {Level::medium, 0.5},
                         {Level::high, 0.8},
                         {Level::xhigh, 1.0},
                         {Level::max, 1.0}}},
                       {true, false, true, true, false, false, false, false, false}, withReasoningEffort());
}

ManagedModelAPIProfile ManagedModelAPIProfile::nemotronBolt() {
    return chatProfile({Engine::textChatNemotronH,
                        {Modality::text, Modality::image},
                        32768,
                        4096,
                        {Level::off, Level::high},
                        {{Level::high, Level::high}}},
                       {true, false, true, true, false, false, true, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::nemotronH(std::int64_t contextWindow) {
    return chatProfile({Engine::textChatNemotronH, {Modality::text}, contextWindow, 4096},
                       {true, false, true, true, false, false, true, false, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::nemotronOmni(std::int64_t contextWindow) {
    return chatProfile({Engine::textChatNemotronOmni,
                        {Modality::text, Modality::image, Modality::audio, Modality::video},
                        contextWindow,
                        20480,
                        {Level::off, Level::high},
                        {{Level::high, Level::high}}},
                       {true, false, true, true, false, false, false, true, false});
}

ManagedModelAPIProfile ManagedModelAPIProfile::rereded2() {
    return chatProfile(
        {Engine::textChatRereded2,
         {Modality::text, Modality::image},
         1048576,
         131072,
         {Level::off, Level::minimal, Level::low, Level::medium, Level::high, Level::xhigh, Level::max},
         {},
         {{Level::off, 0.0},
          {Level::minimal, 0.1},
          {Level::low, 0.2},
          {Level::medium, 0.7},
          {Level::high, 0.9},
          {Level::xhigh, 0.99},
          {Level::max, 0.99}}},
        {true, false, true, true, true, true, true, true, false}, withReasoningEffort());
}

ManagedModelAPIProfile ManagedModelAPIProfile::vozed() {
    auto compatibility = ManagedModelOpenAICompatibilityProfile::standard();
    compatibility.thinkingFormat = ManagedModelThinkingFormat::deepseek;
    compatibility.requiresReasoningContentOnAssistantMessages = true;
    return chatProfile({Engine::textChatVozed, {Modality::text}, 262144, 32768},
                       {true, false, true, true, true, true, true, false, false}, compatibility);
}

ManagedModelAPIProfile ManagedModelAPIProfile::runtimeFallback(RuntimeServingEngine engine) {
    switch (engine) {
        case Engine::textCode:
            return textCode(32768, 4096);
        case Engine::textChatKlein:
            return klein(32768);
        case Engine::textChatGemma4:
            return gemma4({Modality::text}, 32768);
        case Engine::textChatVuvedodurUrezu:
            return vuvedodurUrezu();
        case Engine::textChatRereded2:
            return rereded2();
        case Engine::textChatVozed:
            return vozed();
        case Engine::textChatRareziv:
            return chatProfile(
                {Engine::textChatRareziv, {Modality::text}, 262144, 16384, {Level::off, Level::high}},
                {true, false, true, true, true, true, true, false, false});
        case Engine::textChatLaguna:
            return laguna(32768);
        // The Q3.5 engine serves through the Q3.6 profile, engine field included.
        case Engine::textChatQ36:
        case Engine::textChatQ35:
            return q36(16384, false);
        case Engine::textChatLFM2:
            return lfm2({Modality::text}, 32768, {});
        case Engine::textChatDeepseekV4Flash:
            return deepseekV4Flash(32768);
        case Engine::textChatMuseGlimmer:
            return museGlimmer(131072);
        case Engine::textChatNemotronH:
            return nemotronH(32768);
        case Engine::textChatNemotronOmni:
            return nemotronOmni(131072);
    }
    return textCode(32768, 4096);
}

std::optional<ManagedModelAPIProfile> ManagedModelAPIProfile::companion(
    std::string_view modelID, std::optional<ManagedModelCategory> category) {
    if (QwenImageEditRepository::canonicalModelId(modelID)) {
        return companionProfile(Task::imageEdits, {Modality::text, Modality::image}, {Modality::image});
    }
    if (!category) {
        return std::nullopt;
    }
    switch (*category) {
        case ManagedModelCategory::image:
            return companionProfile(Task::imageGenerations, {Modality::text}, {Modality::image});
        case ManagedModelCategory::textEmbed:
            return companionProfile(Task::embeddings, {Modality::text}, {Modality::embedding});
        case ManagedModelCategory::textDecide:
            // The exact id as passed: the small Rivo decider has the shorter window.
            return companionProfile(Task::textDecisions, {Modality::text}, {Modality::text},
                                    modelID == "text-decide-rivo" ? 512 : 1024, 0, true);
        case ManagedModelCategory::textClassify:
            return companionProfile(Task::textClassifications, {Modality::text}, {Modality::text}, 512, 0,
                                    true);
        case ManagedModelCategory::speechTTS:
            return companionProfile(Task::audioSpeech, {Modality::text}, {Modality::audio});
        case ManagedModelCategory::speechASR:
            return companionProfile(Task::audioTranscriptions, {Modality::audio}, {Modality::text});
        case ManagedModelCategory::visionGeometry:
            return companionProfile(Task::visionGeometry, {Modality::image}, {Modality::geometry});
        case ManagedModelCategory::visionDepth:
            return companionProfile(Task::visionDepth, {Modality::video}, {Modality::video});
        case ManagedModelCategory::image3D:
            return companionProfile(Task::visionImageTo3D, {Modality::image}, {Modality::threeD});
        default:
            return std::nullopt;
    }
}

}  // namespace zandrel
