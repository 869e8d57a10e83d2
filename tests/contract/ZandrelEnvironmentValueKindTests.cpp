#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "contract/ZandrelEnvironmentValueKind.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

using Kind = ZandrelEnvironmentValueKind;

const std::string booleanMessage = "expected a boolean (0, 1, true, false, yes, no, on, off)";
const std::string flagMessage = "expected 0 or 1";
const std::string integerMessage = "expected an integer";
const std::string numberMessage = "expected a finite number";

struct ValidationCase {
    std::string name;
    Kind kind;
    std::string value;
    std::optional<std::string> expected;  // nothing: the value fits
};

void PrintTo(const ValidationCase& row, std::ostream* out) {
    *out << row.name;
}

class ValueKindValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValueKindValidation, AcceptsOrSaysWhatWasExpected) {
    EXPECT_EQ(GetParam().kind.validate(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueKindValidation,
    testing::Values(
        // Blank values switch an override off, so every kind accepts them.
        ValidationCase{"EmptyFlag", Kind::flag(), "", std::nullopt},
        ValidationCase{"BlankInteger", Kind::integer(), " \t\n", std::nullopt},
        ValidationCase{"NoBreakSpaceNumber", Kind::number(), "\u00a0\u2003", std::nullopt},
        ValidationCase{"BlankChoiceWithoutOptions", Kind::choice({}), "  ", std::nullopt},

        ValidationCase{"BooleanCapitalsWithBlanks", Kind::boolean(), " TRUE ", std::nullopt},
        ValidationCase{"BooleanOff", Kind::boolean(), "Off", std::nullopt},
        ValidationCase{"BooleanYesWithNewline", Kind::boolean(), "yes\n", std::nullopt},
        ValidationCase{"BooleanMaybe", Kind::boolean(), "maybe", booleanMessage},
        ValidationCase{"BooleanTwo", Kind::boolean(), "2", booleanMessage},

        ValidationCase{"FlagOne", Kind::flag(), "1", std::nullopt},
        ValidationCase{"FlagZero", Kind::flag(), "0", std::nullopt},
        ValidationCase{"FlagWord", Kind::flag(), "true", flagMessage},
        ValidationCase{"FlagLeadingBlank", Kind::flag(), " 1", flagMessage},

        ValidationCase{"IntegerPlus", Kind::integer(), "+42", std::nullopt},
        ValidationCase{"IntegerMinus", Kind::integer(), "-120", std::nullopt},
        ValidationCase{"IntegerLeadingZeros", Kind::integer(), "007", std::nullopt},
        ValidationCase{"IntegerLargest", Kind::integer(), "9223372036854775807", std::nullopt},
        ValidationCase{"IntegerSmallest", Kind::integer(), "-9223372036854775808", std::nullopt},
        ValidationCase{"IntegerAboveRange", Kind::integer(), "9223372036854775808", integerMessage},
        ValidationCase{"IntegerBelowRange", Kind::integer(), "-9223372036854775809", integerMessage},
        ValidationCase{"IntegerLeadingBlank", Kind::integer(), " 42", integerMessage},
        ValidationCase{"IntegerFraction", Kind::integer(), "4.0", integerMessage},
        ValidationCase{"IntegerExponent", Kind::integer(), "1e3", integerMessage},
        ValidationCase{"IntegerSignOnly", Kind::integer(), "-", integerMessage},
        ValidationCase{"IntegerTwoSigns", Kind::integer(), "+-1", integerMessage},
        ValidationCase{"IntegerSeparator", Kind::integer(), "1_000", integerMessage},
        ValidationCase{"IntegerArabicIndicDigits", Kind::integer(), "\u0664\u0662", integerMessage},

        ValidationCase{"NumberExponent", Kind::number(), "1e3", std::nullopt},
        ValidationCase{"NumberNegativeFraction", Kind::number(), "-0.5", std::nullopt},
        ValidationCase{"NumberHexadecimal", Kind::number(), "0x1p4", std::nullopt},
        ValidationCase{"NumberPlusAndBareFraction", Kind::number(), "+.5", std::nullopt},
        ValidationCase{"NumberInfinity", Kind::number(), "inf", numberMessage},
        ValidationCase{"NumberNegativeInfinity", Kind::number(), "-infinity", numberMessage},
        ValidationCase{"NumberNaN", Kind::number(), "nan", numberMessage},
        ValidationCase{"NumberOverflow", Kind::number(), "1e400", numberMessage},
        ValidationCase{"NumberLeadingBlank", Kind::number(), " 1", numberMessage},
        ValidationCase{"NumberTrailingBlank", Kind::number(), "1 ", numberMessage},
        ValidationCase{"NumberDecimalComma", Kind::number(), "0,5", numberMessage},
        ValidationCase{"NumberEmbeddedNul", Kind::number(),
                       std::string("1\0"
                                   "2",
                                   3),
                       numberMessage},

        ValidationCase{"ChoiceMixedCase", Kind::choice({"macos", "linux"}), "MacOS", std::nullopt},
        ValidationCase{"ChoiceWithBlanks", Kind::choice({"macos", "linux"}), " LINUX\t", std::nullopt},
        ValidationCase{"ChoiceOptionInCapitals", Kind::choice({"Auto"}), "auto", std::nullopt},
        ValidationCase{"ChoiceOther", Kind::choice({"macos", "linux"}), "windows",
                       "expected one of: macos, linux"},
        ValidationCase{"ChoiceWithoutOptions", Kind::choice({}), "x", "expected one of: "},

        ValidationCase{"StringAnything", Kind::string(), "  \u00e9 \x01 ", std::nullopt},
        ValidationCase{"PathAnything", Kind::path(), "../a b/c", std::nullopt},
        ValidationCase{"SecretAnything", Kind::secret(), "maybe", std::nullopt}),
    [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

TEST(ValueKind, AcceptsExactlyTheEightBooleanWords) {
    const std::set<std::string, std::less<>> expected = {"0", "1", "true", "false", "yes", "no", "on", "off"};
    EXPECT_EQ(Kind::acceptedBoolTokens(), expected);
}

TEST(ValueKind, LabelsAndJsonKindWords) {
    struct Row {
        Kind kind;
        std::string label;
        std::string word;
    };
    const std::vector<Row> rows = {
        {Kind::boolean(), "boolean", "bool"},
        {Kind::flag(), "flag(0|1)", "flag"},
        {Kind::integer(), "integer", "integer"},
        {Kind::number(), "number", "number"},
        {Kind::choice({"macos", "linux"}), "choice(macos|linux)", "choice"},
        {Kind::choice({}), "choice()", "choice"},
        {Kind::string(), "string", "string"},
        {Kind::path(), "path", "path"},
        {Kind::secret(), "secret", "secret"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.kind.label(), row.label);
        EXPECT_EQ(row.kind.jsonKind(), row.word);
    }
}

TEST(ValueKind, ChoicesAreEqualOnlyWithTheSameOptionsInTheSameOrder) {
    EXPECT_EQ(Kind::choice({"a", "b"}), Kind::choice({"a", "b"}));
    EXPECT_NE(Kind::choice({"a", "b"}), Kind::choice({"b", "a"}));
    EXPECT_NE(Kind::choice({"a"}), Kind::choice({"A"}));
    EXPECT_NE(Kind::string(), Kind::path());
}

TEST(ValueKindJson, WritesChoicesOnlyForAChoiceAndReadsBackEveryKind) {
    EXPECT_EQ(Kind::flag().toJson().dump(), R"({"kind":"flag"})");
    EXPECT_EQ(Kind::choice({"0", "all"}).toJson().dump(), R"({"kind":"choice","choices":["0","all"]})");
    for (const Kind& kind :
         {Kind::boolean(), Kind::flag(), Kind::integer(), Kind::number(), Kind::choice({"x", "Y"}),
          Kind::choice({}), Kind::string(), Kind::path(), Kind::secret()}) {
        EXPECT_EQ(Kind::fromJson(nlohmann::json::parse(kind.toJson().dump())), kind) << kind.label();
    }
    // Choices beside another kind word are ignored rather than turning the kind into a choice.
    EXPECT_EQ(Kind::fromJson(nlohmann::json::parse(R"({"kind":"path","choices":["a"]})")), Kind::path());
}

TEST(ValueKindJson, RefusesAnUnknownKindWordAndAChoiceWithoutChoices) {
    try {
        Kind::fromJson(nlohmann::json::parse(R"({"kind":"float"})"), "valueKind");
        FAIL() << "an unknown kind word was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::typeMismatch);
        EXPECT_EQ(error.path(), "valueKind.kind");
        EXPECT_STREQ(error.what(), "Unknown environment value kind 'float'.");
    }
    try {
        Kind::fromJson(nlohmann::json::parse(R"({"kind":"choice"})"));
        FAIL() << "a choice without options was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::missingKey);
        EXPECT_EQ(error.path(), "choices");
    }
    EXPECT_THROW(Kind::fromJson(nlohmann::json::parse(R"({"choices":[]})")), JsonDecodingError);
    EXPECT_THROW(Kind::fromJson(nlohmann::json::parse(R"({"kind":"choice","choices":[1]})")),
                 JsonDecodingError);
}

}  // namespace
}  // namespace zandrel
