#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zandrel {

// Whether the number of tokens a chat request asks to generate fits the model's context window.
struct TextChatTokenBudget {
    struct Issue {
        // The request field at fault as named on the wire: "max_tokens" or "context_size".
        std::string field;
        // Phrased to follow the field name ("must be greater than zero").
        std::string message;

        bool operator==(const Issue&) const = default;
    };

    // Nothing when the pair is acceptable. An absent maximum is always acceptable; an absent context
    // size, like a larger one, counts as the largest 32-bit context. A context size below 1 is
    // reported whatever the maximum.
    static std::optional<Issue> issue(std::optional<std::int64_t> maxTokens,
                                      std::optional<std::int64_t> contextSize);
};

}  // namespace zandrel
