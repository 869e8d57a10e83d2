#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelAPIVocabularies.hpp"
#include "catalog/ManagedModelCategory.hpp"
#include "catalog/RuntimeServingEngine.hpp"

namespace zandrel {

// How one model is offered over the local HTTP API: the endpoint family, the chat engine, what
// goes in and out, its limits, the reasoning levels it accepts and the request options it
// honours. Pure data; the constructors below are the only place family values are written.
struct ManagedModelAPIProfile {
    using ThinkingLevel = ManagedModelThinkingLevel;
    using Modality = ManagedModelAPIModality;

    ManagedModelAPITask task = ManagedModelAPITask::chatCompletions;
    // Absent for companion (non-chat) models.
    std::optional<RuntimeServingEngine> servingEngine;
    std::vector<Modality> inputModalities;
    std::vector<Modality> outputModalities;
    std::optional<std::int64_t> contextWindow;
    std::optional<std::int64_t> maximumOutputTokens;
    // The levels accepted as they are; empty without reasoning control.
    std::vector<ThinkingLevel> thinkingLevels;
    // A requested level and the level used instead.
    std::map<ThinkingLevel, ThinkingLevel> thinkingLevelMap;
    // Between 0 and 1.
    std::map<ThinkingLevel, double> reasoningEffortStrengths;
    bool toolCall = false;
    bool structuredOutput = false;
    ManagedModelOpenAICompatibilityProfile compatibility;
    bool supportsRawProxy = false;
    bool supportsToolChoice = false;
    bool supportsStopSequences = false;
    bool supportsSeed = false;
    // Repetition, frequency and presence penalties.
    bool supportsPenalties = false;
    bool supportsLogprobs = false;
    bool supportsProviderThinkingControls = false;

    bool reasoning() const noexcept { return !thinkingLevels.empty(); }

    bool operator==(const ManagedModelAPIProfile&) const = default;

    // One constructor per chat model family; each serves chat completions with text output.
    static ManagedModelAPIProfile textCode(std::int64_t contextWindow, std::int64_t maximumOutputTokens);
    static ManagedModelAPIProfile klein(std::int64_t contextWindow);
    static ManagedModelAPIProfile gemma4(std::vector<Modality> inputModalities, std::int64_t contextWindow);
    static ManagedModelAPIProfile vuvedodurUrezu();
    static ManagedModelAPIProfile laguna(std::int64_t contextWindow);
    static ManagedModelAPIProfile q36(std::int64_t contextWindow, bool fixedReasoning);
    static ManagedModelAPIProfile q38(std::int64_t contextWindow);
    static ManagedModelAPIProfile lfm2(std::vector<Modality> inputModalities, std::int64_t contextWindow,
                                       std::vector<ThinkingLevel> thinkingLevels);
    static ManagedModelAPIProfile deepseekV4Flash(std::int64_t contextWindow);
    static ManagedModelAPIProfile museGlimmer(std::int64_t contextWindow);
    static ManagedModelAPIProfile nemotronBolt();
    static ManagedModelAPIProfile nemotronH(std::int64_t contextWindow);
    static ManagedModelAPIProfile nemotronOmni(std::int64_t contextWindow);
    static ManagedModelAPIProfile rereded2();
    static ManagedModelAPIProfile vozed();

    // The profile of a model that the engine serves without a catalog profile (a local folder,
    // a model the catalog does not know).
    static ManagedModelAPIProfile runtimeFallback(RuntimeServingEngine engine);

    // The profile of a non-chat model: Qwen Image Edit models by their id whatever the category,
    // otherwise by category; nothing for the chat, music, video and other categories.
    static std::optional<ManagedModelAPIProfile> companion(std::string_view modelID,
                                                           std::optional<ManagedModelCategory> category);
};

}  // namespace zandrel
