#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

// The closed vocabularies of API profiles. Their raw values appear in the HTTP API's listings
// and requests, so parsing is exact.
namespace zandrel {

// The endpoint family that serves a model.
enum class ManagedModelAPITask {
    chatCompletions,
    imageGenerations,
    imageEdits,
    audioSpeech,
    audioTranscriptions,
    embeddings,
    textDecisions,
    textClassifications,
    visionGeometry,
    visionDepth,
    visionImageTo3D,
};

template <>
struct RawValues<ManagedModelAPITask> {
    static constexpr std::array table{
        std::pair{ManagedModelAPITask::chatCompletions, std::string_view("chat.completions")},
        std::pair{ManagedModelAPITask::imageGenerations, std::string_view("images.generations")},
        std::pair{ManagedModelAPITask::imageEdits, std::string_view("images.edits")},
        std::pair{ManagedModelAPITask::audioSpeech, std::string_view("audio.speech")},
        std::pair{ManagedModelAPITask::audioTranscriptions, std::string_view("audio.transcriptions")},
        std::pair{ManagedModelAPITask::embeddings, std::string_view("embeddings")},
        std::pair{ManagedModelAPITask::textDecisions, std::string_view("text.decisions")},
        std::pair{ManagedModelAPITask::textClassifications, std::string_view("text.classifications")},
        std::pair{ManagedModelAPITask::visionGeometry, std::string_view("vision.geometry")},
        std::pair{ManagedModelAPITask::visionDepth, std::string_view("vision.depth")},
        std::pair{ManagedModelAPITask::visionImageTo3D, std::string_view("vision.image_to_3d")},
    };
};

enum class ManagedModelAPIModality {
    text,
    image,
    audio,
    video,
    embedding,
    geometry,
    threeD,
};

template <>
struct RawValues<ManagedModelAPIModality> {
    static constexpr std::array table{
        std::pair{ManagedModelAPIModality::text, std::string_view("text")},
        std::pair{ManagedModelAPIModality::image, std::string_view("image")},
        std::pair{ManagedModelAPIModality::audio, std::string_view("audio")},
        std::pair{ManagedModelAPIModality::video, std::string_view("video")},
        std::pair{ManagedModelAPIModality::embedding, std::string_view("embedding")},
        std::pair{ManagedModelAPIModality::geometry, std::string_view("geometry")},
        std::pair{ManagedModelAPIModality::threeD, std::string_view("3d")},
    };
};

// Reasoning levels from weakest to strongest; the declared order is that ranking.
enum class ManagedModelThinkingLevel {
    off,
    minimal,
    low,
    medium,
    high,
    xhigh,
    max,
};

template <>
struct RawValues<ManagedModelThinkingLevel> {
    static constexpr std::array table{
        std::pair{ManagedModelThinkingLevel::off, std::string_view("off")},
        std::pair{ManagedModelThinkingLevel::minimal, std::string_view("minimal")},
        std::pair{ManagedModelThinkingLevel::low, std::string_view("low")},
        std::pair{ManagedModelThinkingLevel::medium, std::string_view("medium")},
        std::pair{ManagedModelThinkingLevel::high, std::string_view("high")},
        std::pair{ManagedModelThinkingLevel::xhigh, std::string_view("xhigh")},
        std::pair{ManagedModelThinkingLevel::max, std::string_view("max")},
    };
};

// The request field that carries the output limit.
enum class ManagedModelMaxTokensField {
    maxTokens,
    maxCompletionTokens,
};

template <>
struct RawValues<ManagedModelMaxTokensField> {
    static constexpr std::array table{
        std::pair{ManagedModelMaxTokensField::maxTokens, std::string_view("max_tokens")},
        std::pair{ManagedModelMaxTokensField::maxCompletionTokens, std::string_view("max_completion_tokens")},
    };
};

// How reasoning text travels on the wire, for the models whose clients expect it apart from
// the answer.
enum class ManagedModelThinkingFormat {
    deepseek,
};

template <>
struct RawValues<ManagedModelThinkingFormat> {
    static constexpr std::array table{
        std::pair{ManagedModelThinkingFormat::deepseek, std::string_view("deepseek")},
    };
};

// The OpenAI-style request options and wire habits a model honours.
struct ManagedModelOpenAICompatibilityProfile {
    bool supportsStore = false;
    bool supportsDeveloperRole = true;
    bool supportsReasoningEffort = false;
    bool supportsUsageInStreaming = true;
    bool supportsFinishReason = true;
    ManagedModelMaxTokensField maxTokensField = ManagedModelMaxTokensField::maxCompletionTokens;
    bool supportsStrictMode = false;
    std::optional<ManagedModelThinkingFormat> thinkingFormat;
    // Earlier assistant turns must carry their reasoning when a conversation is sent back.
    bool requiresReasoningContentOnAssistantMessages = false;

    // What every model honours unless its family says otherwise.
    static ManagedModelOpenAICompatibilityProfile standard() { return {}; }

    bool operator==(const ManagedModelOpenAICompatibilityProfile&) const = default;
};

}  // namespace zandrel
