#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <vector>

#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

using Clusters = std::vector<std::string>;

struct ClusterCase {
    std::string name;
    std::string text;
    Clusters expected;
};

class GraphemeClusters : public testing::TestWithParam<ClusterCase> {};

TEST_P(GraphemeClusters, SplitsWhereAReaderSeesCharacters) {
    EXPECT_EQ(graphemeClusters(GetParam().text), GetParam().expected);
    EXPECT_EQ(graphemeCount(GetParam().text), GetParam().expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GraphemeClusters,
    testing::Values(ClusterCase{"Empty", "", {}}, ClusterCase{"Ascii", "abc", {"a", "b", "c"}},
                    ClusterCase{"CombiningAccent", "e\u0301t\u00e9", {"e\u0301", "t", "\u00e9"}},
                    ClusterCase{"Flags",
                                "\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5",
                                {"\U0001F1EB\U0001F1F7", "\U0001F1EF\U0001F1F5"}},
                    ClusterCase{"ZwjFamily",
                                "a\U0001F468\u200D\U0001F469\u200D\U0001F467b",
                                {"a", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "b"}},
                    ClusterCase{"SkinTone", "\U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD", "!"}},
                    ClusterCase{"CarriageReturnLineFeed", "a\r\nb", {"a", "\r\n", "b"}},
                    ClusterCase{"Hangul", "\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}},
                    ClusterCase{
                        "InvalidBytesBecomeReplacementCharacters", "a\xFF\xC3", {"a", "\uFFFD", "\uFFFD"}}),
    [](const testing::TestParamInfo<ClusterCase>& info) { return info.param.name; });

TEST(CaseMapping, UsesFullMappingsOfTheRootLocale) {
    EXPECT_EQ(uppercased("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(uppercased("\ufb01le"), "FILE");
    EXPECT_EQ(lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(lowercased("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
    EXPECT_EQ(lowercased("Qwen3-8B"), "qwen3-8b");
    EXPECT_EQ(uppercased(""), "");
    EXPECT_EQ(lowercased("A\xFFZ"), "a\uFFFDz");
}

TEST(CaseMapping, IgnoresTheDefaultLocale) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string lower = lowercased("TITLE");
    const std::string upper = uppercased("title");
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(lower, "title");
    EXPECT_EQ(upper, "TITLE");
}

struct TrimCase {
    std::string name;
    std::string text;
    std::string expected;
};

class Trimmed : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimmed, RemovesWhiteSpaceAndNewLinesAtBothEnds) {
    EXPECT_EQ(trimmed(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Trimmed,
    testing::Values(TrimCase{"Nothing", "name", "name"}, TrimCase{"Empty", "", ""},
                    TrimCase{"OnlySpace", " \t\r\n\v\f", ""},
                    TrimCase{"AsciiBothEnds", "  \tmy model \n", "my model"},
                    TrimCase{"InnerSpaceKept", "a \n b", "a \n b"},
                    TrimCase{"UnicodeSpaces", "\u00a0\u3000\u2003name\u202f\u205f", "name"},
                    TrimCase{"UnicodeLineBreaks", "\u0085\u2028name\u2029", "name"},
                    TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\u200bname\ufeff", "\u200bname\ufeff"},
                    TrimCase{"InvalidBytesKeptAsReplacement", " \xFF ", "\uFFFD"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

struct DistanceCase {
    std::string name;
    std::string a;
    std::string b;
    std::size_t expected;
};

class EditDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(EditDistance, CountsGraphemeEdits) {
    const DistanceCase& c = GetParam();
    EXPECT_EQ(editDistance(c.a, c.b), c.expected);
    EXPECT_EQ(editDistance(c.b, c.a), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, EditDistance,
    testing::Values(DistanceCase{"Same", "ZANDREL_HOME", "ZANDREL_HOME", 0},
                    DistanceCase{"BothEmpty", "", "", 0}, DistanceCase{"OneEmpty", "", "abc", 3},
                    DistanceCase{"Classic", "kitten", "sitting", 3},
                    DistanceCase{"Transposition", "ZANDREL_HOEM", "ZANDREL_HOME", 2},
                    DistanceCase{"CaseCounts", "home", "HOME", 4},
                    DistanceCase{"AccentIsOneCharacter", "cafe", "cafe\u0301", 1},
                    DistanceCase{"EmojiIsOneCharacter", "a\U0001F468\u200D\U0001F469b", "ab", 1},
                    DistanceCase{"FlagIsOneCharacter", "\U0001F1EB\U0001F1F7", "\U0001F1EF\U0001F1F5", 1}),
    [](const testing::TestParamInfo<DistanceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zandrel
