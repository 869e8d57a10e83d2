#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "contract/TextChatTokenBudget.hpp"

namespace zandrel {
namespace {

using Issue = TextChatTokenBudget::Issue;

Issue maxTokensIssue(const std::string& limit) {
    return {"max_tokens", "must be between 1 and " + limit};
}

const Issue contextIssue{"context_size", "must be greater than zero"};

TEST(TextChatTokenBudget, ChecksTheMaximumAgainstTheContext) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::optional<std::int64_t> maxTokens;
        std::optional<std::int64_t> contextSize;
        std::optional<Issue> issue;
    } cases[] = {
        {512, 4096, std::nullopt},
        {4096, 4096, std::nullopt},
        {1, 1, std::nullopt},
        {4097, 4096, maxTokensIssue("4096")},
        {0, 4096, maxTokensIssue("4096")},
        {-5, 4096, maxTokensIssue("4096")},
        {int64Min, 4096, maxTokensIssue("4096")},
        {std::nullopt, 4096, std::nullopt},
        {512, 0, contextIssue},
        {512, -1, contextIssue},
        {0, 0, contextIssue},
        {std::nullopt, 0, contextIssue},
        {std::nullopt, int64Min, contextIssue},
        {std::nullopt, std::nullopt, std::nullopt},
        {100000, std::nullopt, std::nullopt},
        {2147483647, std::nullopt, std::nullopt},
        {2147483648, std::nullopt, maxTokensIssue("2147483647")},
        {3000000000, std::nullopt, maxTokensIssue("2147483647")},
        {3000000000, 5000000000, maxTokensIssue("2147483647")},
        {int64Max, int64Max, maxTokensIssue("2147483647")},
        {2147483647, 5000000000, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(TextChatTokenBudget::issue(testCase.maxTokens, testCase.contextSize), testCase.issue)
            << "max " << (testCase.maxTokens ? std::to_string(*testCase.maxTokens) : "absent") << ", context "
            << (testCase.contextSize ? std::to_string(*testCase.contextSize) : "absent");
    }
}

}  // namespace
}  // namespace zandrel
