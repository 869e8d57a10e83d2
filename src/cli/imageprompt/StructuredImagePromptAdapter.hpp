#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/imageprompt/StructuredImageCaption.hpp"
#include "cli/imageprompt/StructuredImagePromptAdapterError.hpp"
#include "cli/imageprompt/StructuredPromptChat.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

// Expands a plain text-to-image prompt into a structured image caption with a local chat model,
// and recovers a caption from answers that are wrapped, truncated or loosely shaped.
class StructuredImagePromptAdapter {
public:
    StructuredImagePromptAdapter() = delete;

    static constexpr const char* defaultModelID = "text-chat-gemma4-12b-4bit";

    using ProgressHandler = std::function<void(const std::string&)>;

    // The public entry: checks the token limit, opens a session for the model, runs the attempt
    // loop and unloads the session before returning the caption JSON or passing the failure on.
    static std::string expand(const std::string& prompt, const std::string& modelID,
                              const std::optional<std::filesystem::path>& modelRoot, std::int64_t maxTokens,
                              const StructuredPromptChatSessionFactory& factory,
                              const ProgressHandler& progressHandler = {});

    // The generator family that serves a model id, and the session over it. Throws
    // invalidModelRoot when a folder is given and nothing exists there.
    static StructuredPromptChatGeneratorChoice generatorChoice(
        const std::string& modelID, const std::optional<std::filesystem::path>& modelRoot,
        const EnvironmentMap& environment);
    static std::unique_ptr<StructuredPromptChatSession> makeChatSession(
        const std::string& modelID, const std::optional<std::filesystem::path>& modelRoot,
        const StructuredPromptChatSessionFactory& factory);

    // Up to three chat requests on one session; throws invalidCaptionJSON after the last one and
    // passes the session's failures on unchanged.
    static std::string expand(const std::string& prompt, std::int64_t maxTokens,
                              StructuredPromptChatSession& session,
                              const ProgressHandler& progressHandler = {});

    // The opening conversation and the request settings of every attempt.
    static std::vector<StructuredPromptChatMessage> openingConversation(const std::string& prompt);
    static StructuredPromptChatRequest chatRequest(std::vector<StructuredPromptChatMessage> messages,
                                                   std::int64_t maxTokens);

    // Names the back end that would run the model, for the start notice and preflight reports.
    static std::string backendDescription(const std::string& modelID, bool includeDefaultDevice);

    // Cleaning, repair and validation of one answer.
    static std::string cleanedJSONCandidate(const std::string& answer);
    static bool isParseableJSON(const std::string& text);
    static std::optional<std::string> repairedJSONPrefixCandidate(const std::string& candidate);
    static std::string removingTrailingCommaAndWhitespace(const std::string& text);
    static std::string removingDanglingJSONCommas(const std::string& text);
    // Throws invalidCaptionJSON with the strict reader's description.
    static StructuredImageCaption validateCaptionJSON(const std::string& text);
    // Pretty, keys in schema order, slashes left plain.
    static std::string encodeCaptionJSON(const StructuredImageCaption& caption);
    // Strict caption JSON text; throws invalidCaptionJSON or the lenient reader's failure.
    static std::string normalizedCaptionJSONCandidate(const std::string& candidate,
                                                      const std::string& fallbackPrompt);
    static StructuredImageCaption ensuringTextRender(StructuredImageCaption caption,
                                                     const std::string& prompt);
    static std::vector<std::string> quotedStrings(const std::string& text);
    static std::string validationFailureDetail(const std::exception& error, const std::string& candidate);

    // Last resorts: caption values picked out of broken JSON, and a caption from the prompt alone.
    static std::optional<std::string> salvagedCaptionJSON(const std::string& candidate,
                                                          const std::string& fallbackPrompt);
    static std::string deterministicCaptionJSON(const std::string& prompt);
    static bool hasStructuredCaptionSignal(const std::string& text);
    static std::vector<std::string> regexCaptures(const std::string& text, const std::string& pattern);
    static std::vector<std::string> allJSONStringFields(const std::string& text, const std::string& key);
    static std::optional<std::string> firstJSONStringArrayElement(const std::string& text,
                                                                  const std::string& key);
    static std::optional<std::string> firstJSONStringField(const std::string& text,
                                                           const std::vector<std::string>& keys);
    static std::vector<std::string> uniqueNonEmptyStrings(const std::vector<std::string>& texts);
    static std::vector<std::string> salvagedObjectDescriptions(const std::string& text,
                                                               const std::string& fallbackPrompt);
    static std::vector<StructuredImageTextRender> salvagedTextRender(const std::string& text,
                                                                     const std::string& fallbackPrompt);

private:
    // The first capture group of every match, in order; nothing when the pattern does not compile.
    static std::vector<std::string> firstCaptureGroups(const std::string& text, const std::string& pattern);
};

}  // namespace zandrel
