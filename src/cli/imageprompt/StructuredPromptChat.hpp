#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// What the structured prompt adapter needs of a chat runtime, and no more: plain text messages,
// one request shape, the visible answer text, and a way to free the model. The chat runtime
// plugs in by giving the adapter a factory that turns a generator choice into a session.

enum class StructuredPromptChatRole { system, user, assistant };

struct StructuredPromptChatMessage {
    StructuredPromptChatRole role = StructuredPromptChatRole::user;
    std::string content;

    bool operator==(const StructuredPromptChatMessage&) const = default;
};

// Settings the adapter fixes; every setting not listed here is the runtime's "absent" (no top-k,
// seed, reasoning effort, LoRA, tools, stop sequences, n-gram limit, cache mode, context limit or
// log probabilities; automatic tool choice, no parallel tool calls, no unmasking display).
struct StructuredPromptChatRequest {
    std::vector<StructuredPromptChatMessage> messages;
    std::int64_t maxTokens = 0;
    double temperature = 0.2;
    double topP = 0.9;
    double minP = 0;
    double presencePenalty = 0;
    double frequencyPenalty = 0;
    double repetitionPenalty = 1.0;
    bool showThinking = false;
    bool requiresJSON = true;
    bool stopOnEOS = true;

    bool operator==(const StructuredPromptChatRequest&) const = default;
};

// The generator families a caption model can run on.
enum class StructuredPromptChatGenerator { tavi3Chat, gemma4, codegenGGUF, lfm2, deepseekV4FlashBridge, q35 };

struct StructuredPromptChatGeneratorChoice {
    StructuredPromptChatGenerator generator = StructuredPromptChatGenerator::q35;
    std::string modelID;
    // Absent: the model store.
    std::optional<std::filesystem::path> modelPath;
    bool prefixKVCache = false;
    bool continuousBatching = false;
    // Only the Q3.5 family takes a draft model.
    std::optional<std::string> draftModelPath;

    bool operator==(const StructuredPromptChatGeneratorChoice&) const = default;
};

// One generator with its model folder, owned by one expansion.
class StructuredPromptChatSession {
public:
    virtual ~StructuredPromptChatSession() = default;
    // Loads the model when needed; gives the visible answer text, reasoning split off.
    virtual std::string chat(const StructuredPromptChatRequest& request) = 0;
    // Frees the loaded model (stops the external bridge); the next chat loads it again.
    virtual void unload() = 0;
};

using StructuredPromptChatSessionFactory =
    std::function<std::unique_ptr<StructuredPromptChatSession>(const StructuredPromptChatGeneratorChoice&)>;

}  // namespace zandrel
