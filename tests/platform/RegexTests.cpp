#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Regex.hpp"

namespace zandrel {
namespace {

std::vector<std::string> wholeTexts(const std::vector<RegexMatch>& matches) {
    std::vector<std::string> texts;
    for (const RegexMatch& match : matches) {
        texts.push_back(match.whole().text);
    }
    return texts;
}

struct SearchCase {
    std::string name;
    std::string pattern;
    RegexOptions options;
    std::string text;
    bool found;
};

class RegexSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(RegexSearch, FollowsTheDialect) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(Regex(c.pattern, c.options).search(c.text), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, RegexSearch,
    testing::Values(
        SearchCase{"InlineCaseFlag", "(?i)gguf", {}, "MODEL.GGUF", true},
        SearchCase{"CaseSensitiveByDefault", "gguf", {}, "MODEL.GGUF", false},
        SearchCase{"CaseInsensitiveOption", "gguf", {.caseInsensitive = true}, "MODEL.GGUF", true},
        SearchCase{"CaseInsensitiveBeyondAscii", "stra\u00dfe", {.caseInsensitive = true}, "STRASSE", true},
        SearchCase{"InlineFlagTurnedOff", "(?i)a(?-i)b", {}, "AB", false},
        SearchCase{"DotStopsAtNewLine", "a.b", {}, "a\nb", false},
        SearchCase{"DotAllOption", "a.b", {.dotMatchesLineSeparators = true}, "a\nb", true},
        SearchCase{"InlineDotAll", "(?s)a.b", {}, "a\nb", true},
        SearchCase{"AnchorsAtTextEnds", "^b$", {}, "a\nb\nc", false},
        SearchCase{"AnchorsMatchLinesOption", "^b$", {.anchorsMatchLines = true}, "a\nb\nc", true},
        SearchCase{"InlineMultiline", "(?m)^b$", {}, "a\nb\nc", true},
        SearchCase{"LookAhead", "q(?=u)", {}, "Iraq quit", true},
        SearchCase{"NegativeLookAhead", "q(?!u)", {}, "quit", false},
        SearchCase{"LookBehind", "(?<=\\$)\\d+", {}, "cost $42", true},
        SearchCase{"NegativeLookBehind", "(?<!\\$)\\b\\d+", {}, "$42", false},
        SearchCase{"WordBoundary", "\\bcat\\b", {}, "concatenate", false},
        SearchCase{"UnicodeLetterClass", "^\\p{L}+$", {}, "\u00e9l\u00e8ve\u4e2d", true},
        SearchCase{"UnicodeLetterClassRejectsDigits", "^\\p{L}+$", {}, "abc1", false},
        SearchCase{"WordClassIsUnicode", "^\\w+$", {}, "na\u00efve", true}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(Regex, MatchesRequiresTheWholeText) {
    const Regex digits("\\d+");
    EXPECT_TRUE(digits.matches("2024"));
    EXPECT_FALSE(digits.matches("v2024"));
    EXPECT_TRUE(digits.search("v2024"));
    EXPECT_FALSE(digits.matches(""));
}

TEST(Regex, ReportsByteOffsetsInNonAsciiText) {
    // "é" and "中" take 2 and 3 bytes; "😀" is 4 bytes and two UTF-16 units.
    const std::string text = "\u00e9\u4e2d\U0001F600 id=42 \u00e9t\u00e9=7";
    const Regex pair("(\\p{L}+)=(\\d+)");
    const std::vector<RegexMatch> matches = pair.allMatches(text);
    ASSERT_EQ(matches.size(), 2U);

    EXPECT_EQ(matches[0].whole(), (RegexCapture{"id=42", 10}));
    EXPECT_EQ(matches[0].groups[1], (RegexCapture{"id", 10}));
    EXPECT_EQ(matches[0].groups[2], (RegexCapture{"42", 13}));
    EXPECT_EQ(matches[1].groups[1], (RegexCapture{"\u00e9t\u00e9", 16}));
    EXPECT_EQ(matches[1].groups[2], (RegexCapture{"7", 22}));
    for (const RegexMatch& match : matches) {
        for (const std::optional<RegexCapture>& group : match.groups) {
            ASSERT_TRUE(group.has_value());
            EXPECT_EQ(text.substr(group->byteOffset, group->text.size()), group->text);
        }
    }
}

TEST(Regex, UnmatchedOptionalGroupIsAbsent) {
    const Regex version("v(\\d+)(?:\\.(\\d+))?(-\\w+)?");
    const std::optional<RegexMatch> match = version.firstMatch("release v3-beta");
    ASSERT_TRUE(match.has_value());
    ASSERT_EQ(match->groups.size(), 4U);
    EXPECT_EQ(match->whole(), (RegexCapture{"v3-beta", 8}));
    EXPECT_EQ(match->groups[1], (RegexCapture{"3", 9}));
    EXPECT_EQ(match->groups[2], std::nullopt);
    EXPECT_EQ(match->groups[3], (RegexCapture{"-beta", 10}));

    const std::optional<RegexMatch> empty = Regex("x(y*)").firstMatch("x");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->groups[1], (RegexCapture{"", 1}));
}

TEST(Regex, FirstMatchStartsAtTheGivenByte) {
    const std::string text = "\u00e9a \u00e9b \u00e9c";
    const Regex word("\\b\u00e9\\w");
    EXPECT_EQ(word.firstMatch(text)->whole(), (RegexCapture{"\u00e9a", 0}));
    EXPECT_EQ(word.firstMatch(text, 1)->whole(), (RegexCapture{"\u00e9b", 4}));
    EXPECT_EQ(word.firstMatch(text, 4)->whole(), (RegexCapture{"\u00e9b", 4}));
    EXPECT_EQ(word.firstMatch(text, 5)->whole(), (RegexCapture{"\u00e9c", 8}));
    EXPECT_EQ(word.firstMatch(text, text.size()), std::nullopt);
    EXPECT_EQ(word.firstMatch(text, text.size() + 1), std::nullopt);
    // The text before the start still decides look-behind and anchors.
    EXPECT_EQ(Regex("^b").firstMatch("ab", 1), std::nullopt);
    EXPECT_EQ(Regex("(?<=a)b").firstMatch("ab", 1)->whole(), (RegexCapture{"b", 1}));
}

TEST(Regex, AllMatchesAdvancesOverEmptyMatches) {
    EXPECT_EQ(wholeTexts(Regex("a*").allMatches("baa")), (std::vector<std::string>{"", "aa", ""}));
    EXPECT_TRUE(Regex("z").allMatches("abc").empty());
    EXPECT_EQ(wholeTexts(Regex("(?i)\u00e9").allMatches("\u00c9t\u00e9")),
              (std::vector<std::string>{"\u00c9", "\u00e9"}));
}

TEST(Regex, ReplaceAllExpandsGroupReferences) {
    const Regex pair("(\\w+)=(\\d+)?");
    EXPECT_EQ(pair.replaceAll("a=1, \u00e9=", "$2:$1"), "1:a, :\u00e9");
    EXPECT_EQ(Regex("\\s+").replaceAll("  many   spaces ", " "), " many spaces ");
    EXPECT_EQ(Regex("(\\d)").replaceAll("7", "\\$$1"), "$7");
    EXPECT_EQ(Regex("x").replaceAll("abc", "y"), "abc");
}

TEST(Regex, BadReplacementTemplateIsAnError) {
    const Regex one("(a)");
    for (const std::string replacement : {"$2", "$", "$x"}) {
        try {
            one.replaceAll("a", replacement);
            ADD_FAILURE() << "accepted " << replacement;
        } catch (const RegexError& error) {
            EXPECT_EQ(error.errorCase(), RegexError::Case::invalidReplacement);
            EXPECT_NE(std::string(error.what()).find(replacement), std::string::npos) << error.what();
        }
    }
}

TEST(Regex, BadPatternIsAReadableError) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(unclosed", "unbalanced parentheses"},
        {"[ab", "missing closing bracket"},
        {"a{3,1}", "repetition maximum smaller than its minimum"},
        {"(?<=a+)b", "look-behind without a bounded length"},
        {"\\p{NoSuchProperty}", "unknown or malformed Unicode property"},
        {"*", "syntax error"},
    };
    for (const auto& [pattern, reason] : cases) {
        try {
            Regex compiled(pattern);
            ADD_FAILURE() << "compiled " << pattern;
        } catch (const RegexError& error) {
            EXPECT_EQ(error.errorCase(), RegexError::Case::invalidPattern);
            const std::string message = error.what();
            EXPECT_NE(message.find("\"" + pattern + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
    try {
        Regex compiled("(a");
        ADD_FAILURE() << "compiled (a";
    } catch (const RegexError& error) {
        EXPECT_STREQ(error.what(),
                     "The regular expression \"(a\" is not valid: unbalanced parentheses (at position 2).");
    }
}

TEST(Regex, InvalidUtf8IsReadAsReplacementCharacters) {
    const std::string text =
        "a\xFF"
        "b";
    const std::optional<RegexMatch> match = Regex("a.b").firstMatch(text);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->whole(), (RegexCapture{text, 0}));
    EXPECT_EQ(Regex("\uFFFD").firstMatch(text)->whole(), (RegexCapture{"\xFF", 1}));
    EXPECT_EQ(Regex("b").replaceAll(text, "c"), "a\uFFFDc");
}

TEST(Regex, OneConstRegexServesSeveralThreads) {
    const Regex entry("(\\w+)@(\\w+)");
    std::vector<std::string> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t thread = 0; thread < results.size(); ++thread) {
            threads.emplace_back([&, thread] {
                const std::string text = "user" + std::to_string(thread) + "@host";
                for (int round = 0; round < 200; ++round) {
                    results[thread] = entry.replaceAll(text, "$2:$1");
                }
            });
        }
    }
    for (std::size_t thread = 0; thread < results.size(); ++thread) {
        EXPECT_EQ(results[thread], "host:user" + std::to_string(thread));
    }
}

}  // namespace
}  // namespace zandrel
