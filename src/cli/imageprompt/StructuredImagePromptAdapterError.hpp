#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class StructuredImagePromptAdapterErrorCase { invalidMaxTokens, invalidModelRoot, invalidCaptionJSON };

class StructuredImagePromptAdapterError : public CaseError<StructuredImagePromptAdapterErrorCase> {
public:
    static StructuredImagePromptAdapterError invalidMaxTokens(std::int64_t maxTokens) {
        return {Case::invalidMaxTokens,
                "--structured-prompt-max-tokens must be >= 1. Received: " + std::to_string(maxTokens) + ".",
                ""};
    }
    static StructuredImagePromptAdapterError invalidModelRoot(const std::filesystem::path& path) {
        return {Case::invalidModelRoot, "Structured prompt model root not found: " + path.string(), ""};
    }
    static StructuredImagePromptAdapterError invalidCaptionJSON(const std::string& detail) {
        return {Case::invalidCaptionJSON,
                "Structured prompt adapter did not produce valid caption JSON. " + detail, detail};
    }

    // The detail of invalidCaptionJSON; empty for the other cases.
    const std::string& detail() const noexcept { return detail_; }

private:
    StructuredImagePromptAdapterError(Case errorCase, const std::string& message, std::string detail)
        : CaseError(errorCase, message), detail_(std::move(detail)) {}

    std::string detail_;
};

}  // namespace zandrel
