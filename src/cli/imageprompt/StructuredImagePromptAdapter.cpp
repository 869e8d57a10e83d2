#include "cli/imageprompt/StructuredImagePromptAdapter.hpp"

#include "catalog/ManagedModelCatalog.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Regex.hpp"
#include "platform/Unicode.hpp"
#include "platform/ZandrelEnvironmentSwitch.hpp"

namespace zandrel {
namespace {

constexpr int kMaximumAttempts = 3;
constexpr const char* kTaviModelID = "text-chat-tavi-agent";
constexpr const char* kGemma4DefaultModelID = "text-chat-gemma4";
constexpr const char* kDeepseekBridgeModelID = "text-agent-deepseek-v4-flash";

constexpr const char* kSystemPrompt =
    "Convert the user's text-to-image prompt into one valid JSON object for an image model.\n"
    "Output only JSON. No markdown, code fences, explanation, or extra text.\n"
    "Preserve all explicit constraints. Add plausible visual detail only when it does not contradict the "
    "prompt.\n"
    "\n"
    "Required top-level keys:\n"
    "\"short description\", \"objects\", \"background setting\", \"lighting\", \"aesthetics\",\n"
    "\"photographic characteristics\", \"style medium\", \"artistic style\", \"context\", \"text render\".\n"
    "\n"
    "\"objects\" should describe up to 5 prominent subjects. Prefer object keys:\n"
    "\"description\", \"location\", \"relative size\", \"shape and color\", \"texture\",\n"
    "\"appearance details\", \"relationship\", \"orientation\", \"pose\", \"expression\",\n"
    "\"clothing\", \"action\", \"gender\", \"skin tone and texture\", \"number of objects\".\n"
    "\n"
    "\"lighting\" should cover conditions, direction, and shadows.\n"
    "\"aesthetics\" should cover composition, color scheme, and mood atmosphere.\n"
    "\"photographic characteristics\" should cover depth of field, focus, camera angle, and lens focal "
    "length.\n"
    "\"text render\" must be an array of objects with keys:\n"
    "\"text\", \"location\", \"size\", \"color\", \"font\", \"appearance details\".\n"
    "Any words the image must display \u2014 strings in quotes, or text introduced by phrases\n"
    "like \"reads\", \"says\", \"labeled\", \"titled\", or \"captioned\" \u2014 MUST be copied verbatim\n"
    "(preserving case) into \"text render\", one entry per distinct string.\n"
    "Describe the surface carrying the text (sign, screen, label) in \"objects\", but put\n"
    "the exact strings only in \"text render\". Use [] only when no visible text is requested.";

constexpr const char* kFeedbackInstructions =
    "Return only one valid JSON object matching the exact template from the system message. Do not use "
    "\"name\" or "
    "\"attributes\" as object keys. \"text render\" must be an array; use [] when no text should appear. Use "
    "null "
    "only for optional nested values.";

std::string normalizedModelID(const std::string& modelID) {
    return lowercased(trimmed(modelID));
}

bool hasValidationKind(const std::string& modelID, std::initializer_list<ManagedModelValidationKind> kinds) {
    const auto spec = ManagedModelCatalog::spec(modelID);
    if (!spec) {
        return false;
    }
    for (const auto kind : kinds) {
        if (spec->validationKind() == kind) {
            return true;
        }
    }
    return false;
}

bool hasMultimodalTokens(const std::string& answer) {
    static const Regex patterns[] = {
        Regex(R"(<\|?(?:image|audio|video)[^>]{0,64}>)", {.caseInsensitive = true}),
        Regex(R"(<(?:start|end)_of_(?:image|audio|video)>)", {.caseInsensitive = true}),
        Regex(R"(<(?:boi|eoi|boa|eoa|bov|eov)\|?>)", {.caseInsensitive = true}),
    };
    for (const auto& pattern : patterns) {
        if (pattern.search(answer)) {
            return true;
        }
    }
    return false;
}

// A debugging aid only: a folder that cannot take the file must not fail the expansion.
void writeDebugCopy(const std::string& answer, int attempt) {
    const auto environment = currentEnvironment();
    const auto folder = environment.find("ZANDREL_STRUCTURED_PROMPT_DEBUG");
    if (folder == environment.end()) {
        return;
    }
    try {
        writeFileAtomically(
            std::filesystem::path(folder->second) / ("adapter_attempt_" + std::to_string(attempt) + ".txt"),
            answer);
    } catch (const std::exception&) {
    }
}

// The caption JSON recovered from one answer; throws the attempt's invalidCaptionJSON otherwise.
std::string captionFromAnswer(const std::string& answer, const std::string& prompt) {
    using Adapter = StructuredImagePromptAdapter;
    if (hasMultimodalTokens(answer)) {
        throw StructuredImagePromptAdapterError::invalidCaptionJSON(
            "Output contained generated multimodal special tokens.");
    }
    const std::string candidate = Adapter::cleanedJSONCandidate(answer);
    try {
        return Adapter::normalizedCaptionJSONCandidate(candidate, prompt);
    } catch (const std::exception& firstFailure) {
        const auto repaired = Adapter::repairedJSONPrefixCandidate(candidate);
        if (repaired) {
            try {
                return Adapter::normalizedCaptionJSONCandidate(*repaired, prompt);
            } catch (const std::exception& repairFailure) {
                if (auto salvaged = Adapter::salvagedCaptionJSON(candidate, prompt)) {
                    return *salvaged;
                }
                throw StructuredImagePromptAdapterError::invalidCaptionJSON(
                    Adapter::validationFailureDetail(repairFailure, *repaired));
            }
        }
        if (auto salvaged = Adapter::salvagedCaptionJSON(candidate, prompt)) {
            return *salvaged;
        }
        throw StructuredImagePromptAdapterError::invalidCaptionJSON(
            Adapter::validationFailureDetail(firstFailure, candidate));
    }
}

}  // namespace

std::string StructuredImagePromptAdapter::expand(const std::string& prompt, const std::string& modelID,
                                                 const std::optional<std::filesystem::path>& modelRoot,
                                                 std::int64_t maxTokens,
                                                 const StructuredPromptChatSessionFactory& factory,
                                                 const ProgressHandler& progressHandler) {
    if (maxTokens < 1) {
        throw StructuredImagePromptAdapterError::invalidMaxTokens(maxTokens);
    }
    const auto session = makeChatSession(modelID, modelRoot, factory);
    std::string caption;
    try {
        caption = expand(prompt, maxTokens, *session, progressHandler);
    } catch (...) {
        session->unload();
        throw;
    }
    session->unload();
    return caption;
}

StructuredPromptChatGeneratorChoice StructuredImagePromptAdapter::generatorChoice(
    const std::string& modelID, const std::optional<std::filesystem::path>& modelRoot,
    const EnvironmentMap& environment) {
    StructuredPromptChatGeneratorChoice choice;
    if (modelRoot) {
        const auto standardized = std::filesystem::absolute(*modelRoot).lexically_normal();
        std::error_code error;
        if (!std::filesystem::exists(standardized, error)) {
            throw StructuredImagePromptAdapterError::invalidModelRoot(standardized);
        }
        choice.modelPath = standardized;
    }
    const std::string id = normalizedModelID(modelID);
    choice.modelID = id;
    const auto switches = [&](const char* prefixKVCache, const char* continuousBatching) {
        choice.prefixKVCache = ZandrelEnvironmentSwitch::isEnabled(prefixKVCache, false, environment);
        choice.continuousBatching =
            ZandrelEnvironmentSwitch::isEnabled(continuousBatching, false, environment);
    };
    if (id == kTaviModelID) {
        choice.generator = StructuredPromptChatGenerator::tavi3Chat;
    } else if (id.empty() || hasValidationKind(id, {ManagedModelValidationKind::gemma4,
                                                    ManagedModelValidationKind::gemma4Unified})) {
        choice.generator = StructuredPromptChatGenerator::gemma4;
        choice.modelID = id.empty() ? kGemma4DefaultModelID : id;
        switches("ZANDREL_GEMMA4_PREFIX_KV_CACHE", "ZANDREL_GEMMA4_CONTINUOUS_BATCHING");
    } else if (hasValidationKind(id, {ManagedModelValidationKind::codegenGGUF})) {
        choice.generator = StructuredPromptChatGenerator::codegenGGUF;
    } else if (hasValidationKind(
                   id, {ManagedModelValidationKind::lfm2, ManagedModelValidationKind::lfm2RIzori})) {
        choice.generator = StructuredPromptChatGenerator::lfm2;
        switches("ZANDREL_LFM2_PREFIX_KV_CACHE", "ZANDREL_LFM2_CONTINUOUS_BATCHING");
    } else if (id == kDeepseekBridgeModelID) {
        choice.generator = StructuredPromptChatGenerator::deepseekV4FlashBridge;
    } else {
        choice.generator = StructuredPromptChatGenerator::q35;
        switches("ZANDREL_Q35_PREFIX_KV_CACHE", "ZANDREL_Q35_CONTINUOUS_BATCHING");
        if (const auto draft = environment.find("ZANDREL_Q35_DFLASH2_PATH"); draft != environment.end()) {
            choice.draftModelPath = draft->second;
        }
    }
    return choice;
}

std::unique_ptr<StructuredPromptChatSession> StructuredImagePromptAdapter::makeChatSession(
    const std::string& modelID, const std::optional<std::filesystem::path>& modelRoot,
    const StructuredPromptChatSessionFactory& factory) {
    return factory(generatorChoice(modelID, modelRoot, currentEnvironment()));
}

std::vector<StructuredPromptChatMessage> StructuredImagePromptAdapter::openingConversation(
    const std::string& prompt) {
    return {{StructuredPromptChatRole::system, kSystemPrompt},
            {StructuredPromptChatRole::user,
             "Convert this text-to-image prompt into the required structured JSON caption.\n\nPrompt:\n" +
                 prompt}};
}

StructuredPromptChatRequest StructuredImagePromptAdapter::chatRequest(
    std::vector<StructuredPromptChatMessage> messages, std::int64_t maxTokens) {
    StructuredPromptChatRequest request;
    request.messages = std::move(messages);
    request.maxTokens = maxTokens;
    return request;
}

std::string StructuredImagePromptAdapter::expand(const std::string& prompt, std::int64_t maxTokens,
                                                 StructuredPromptChatSession& session,
                                                 const ProgressHandler& progressHandler) {
    const auto report = [&](const std::string& text) {
        if (progressHandler) {
            progressHandler(text);
        }
    };
    const auto opening = openingConversation(prompt);
    auto conversation = opening;
    for (int attempt = 1;; ++attempt) {
        report("running structured prompt adapter attempt " + std::to_string(attempt) + "/3");
        const std::string answer = session.chat(chatRequest(conversation, maxTokens));
        writeDebugCopy(answer, attempt);
        std::string detail;
        try {
            return captionFromAnswer(answer, prompt);
        } catch (const StructuredImagePromptAdapterError& failure) {
            detail = validationFailureDetail(failure, cleanedJSONCandidate(answer));
        }
        if (isParseableJSON(cleanedJSONCandidate(answer))) {
            conversation.push_back({StructuredPromptChatRole::assistant, answer});
            conversation.push_back(
                {StructuredPromptChatRole::user, "The previous response was invalid for this task:\n" +
                                                     detail + "\n\n" + kFeedbackInstructions});
        } else {
            report("adapter output was not JSON; reloading model for a fresh attempt");
            session.unload();
            conversation = opening;
        }
        if (attempt == kMaximumAttempts) {
            throw StructuredImagePromptAdapterError::invalidCaptionJSON(detail);
        }
    }
}

std::string StructuredImagePromptAdapter::backendDescription(const std::string& modelID,
                                                             bool includeDefaultDevice) {
    const std::string id = normalizedModelID(modelID);
    if (id == kDeepseekBridgeModelID) {
        return "external DeepSeek V4 Flash bridge";
    }
    if (hasValidationKind(id, {ManagedModelValidationKind::codegenGGUF})) {
        return "llama.cpp/GGUF";
    }
    return includeDefaultDevice ? "native ATen/CPU (default device: cpu)" : "native ATen/CPU";
}

}  // namespace zandrel
