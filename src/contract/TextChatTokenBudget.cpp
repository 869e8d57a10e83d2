#include "contract/TextChatTokenBudget.hpp"

#include <algorithm>
#include <limits>

namespace zandrel {

std::optional<TextChatTokenBudget::Issue> TextChatTokenBudget::issue(
    std::optional<std::int64_t> maxTokens, std::optional<std::int64_t> contextSize) {
    constexpr std::int64_t largestContext = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = std::min(contextSize.value_or(largestContext), largestContext);
    if (limit < 1) {
        return Issue{"context_size", "must be greater than zero"};
    }
    if (!maxTokens || (*maxTokens >= 1 && *maxTokens <= limit)) {
        return std::nullopt;
    }
    return Issue{"max_tokens", "must be between 1 and " + std::to_string(limit)};
}

}  // namespace zandrel
