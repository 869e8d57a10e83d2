#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/ContractNumber.hpp"
#include "contract/LTXVideoOutputMode.hpp"
#include "contract/LTXVideoQuality.hpp"
#include "contract/LTXVideoVariant.hpp"
#include "contract/TextResponseFormat.hpp"
#include "contract/TextThinkingMode.hpp"
#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCapabilityOptionTier.hpp"
#include "contract/ZandrelCapabilityOutputKind.hpp"
#include "platform/JsonEncoder.hpp"

namespace zandrel {
namespace {

using Strings = std::vector<std::string>;

ZandrelCapabilityOption choiceOption(Strings choices, std::optional<ZandrelChoiceSpellings> spellings,
                                     ZandrelCapabilityValueKind kind = ZandrelCapabilityValueKind::choice) {
    return {.flag = "--mode",
            .label = "Mode",
            .kind = kind,
            .choices = std::move(choices),
            .choiceSpellings = spellings};
}

TEST(ZandrelChoiceSpellings, MapsTypedTextToTheCanonicalChoice) {
    const ZandrelChoiceSpellings withAliases{
        .ignoresCase = true, .aliases = {{"av", "audio-video"}, {"AV", "never"}, {"text", "aliased"}}};
    const ZandrelChoiceSpellings numberWithAlias{.aliases = {{"2", "4"}}, .numeric = true};
    struct Case {
        std::string name;
        ZandrelCapabilityOption option;
        std::string typed;
        std::string expected;
    };
    const Strings modes{"video-only", "audio-video"};
    const Strings sizes{"1", "2", "4"};
    const std::vector<Case> cases{
        {"no spellings keep the text", choiceOption({"text"}, std::nullopt), "Text", "Text"},
        {"case-insensitive trims and folds", choiceOption(modes, ZandrelChoiceSpellings::caseInsensitive()),
         " AUDIO-VIDEO\n", "audio-video"},
        {"exact keeps other case", choiceOption(modes, ZandrelChoiceSpellings::exact()), " AUDIO-VIDEO ",
         " AUDIO-VIDEO "},
        {"exact matches its own spelling", choiceOption(modes, ZandrelChoiceSpellings::exact()), "video-only",
         "video-only"},
        {"the choice keeps its own spelling",
         choiceOption({"Text"}, ZandrelChoiceSpellings::caseInsensitive()), "text", "Text"},
        {"lower-case alias under ignoresCase", choiceOption(modes, withAliases), "AV", "audio-video"},
        {"an alias wins over a choice", choiceOption({"text"}, withAliases), "Text", "aliased"},
        {"unmatched text comes back untrimmed", choiceOption(modes, withAliases), " Other ", " Other "},
        {"numbers compare by value", choiceOption(sizes, ZandrelChoiceSpellings::number()), "2.0", "2"},
        {"exponent form", choiceOption(sizes, ZandrelChoiceSpellings::number()), "2e0", "2"},
        {"canonical number", choiceOption(sizes, ZandrelChoiceSpellings::number()), "2", "2"},
        {"number without a choice", choiceOption(sizes, ZandrelChoiceSpellings::number()), "3", "3"},
        {"word under number", choiceOption(sizes, ZandrelChoiceSpellings::number()), "two", "two"},
        {"a number never reaches the aliases", choiceOption(sizes, numberWithAlias), "2", "2"},
        {"a number with no choices", choiceOption({}, ZandrelChoiceSpellings::number()), "2.0", "2.0"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.option.choice(entry.typed), entry.expected);
    }
}

TEST(ZandrelChoiceSpellings, ReadsTypedTextAsOneOfTheValues) {
    using Kind = ZandrelCapabilityValueKind;
    struct Case {
        std::string name;
        ZandrelCapabilityOption option;
        std::string typed;
        Strings values;
        bool expected;
    };
    const std::vector<Case> cases{
        {"integer compares numbers", choiceOption({}, std::nullopt, Kind::integer), "8.0", {"8"}, true},
        {"number compares numbers",
         choiceOption({}, ZandrelChoiceSpellings::exact(), Kind::number),
         "8.0",
         {"8"},
         true},
        {"string compares text", choiceOption({}, std::nullopt, Kind::string), "8.0", {"8"}, false},
        {"integer with a word falls back to text",
         choiceOption({}, std::nullopt, Kind::integer),
         "auto",
         {"auto"},
         true},
        {"integer with another number",
         choiceOption({}, std::nullopt, Kind::integer),
         "7",
         {"8", "x"},
         false},
        {"nothing to read as", choiceOption({}, std::nullopt), "x", {}, false},
        {"through the choice spellings",
         choiceOption({"on", "off"}, ZandrelChoiceSpellings::caseInsensitive()),
         "ON",
         {"on"},
         true},
        {"switch values", choiceOption({}, std::nullopt, Kind::boolean), "true", {"true"}, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.option.reads(entry.typed, entry.values), entry.expected);
    }
}

TEST(ZandrelChoiceSpellings, PresetsHoldTheirDocumentedSettings) {
    EXPECT_EQ(ZandrelChoiceSpellings::exact(), ZandrelChoiceSpellings{});
    EXPECT_EQ(ZandrelChoiceSpellings::caseInsensitive(), ZandrelChoiceSpellings{.ignoresCase = true});
    EXPECT_EQ(ZandrelChoiceSpellings::number(), ZandrelChoiceSpellings{.numeric = true});
    EXPECT_EQ(&ZandrelChoiceSpellings::number(), &ZandrelChoiceSpellings::number());
}

TEST(ZandrelChoiceSpellings, WritesOnlyWhatDiffersFromTheDefaultsAndReadsItBack) {
    const ZandrelChoiceSpellings full{
        .ignoresCase = false, .aliases = {{"b", "x/y"}, {"a", "z"}}, .numeric = true};
    EXPECT_EQ(JsonEncoder::encode(ZandrelChoiceSpellings::exact().toJson()), R"({"ignores_case":false})");
    EXPECT_EQ(JsonEncoder::encode(full.toJson(), {.escapeSlashes = false}),
              R"({"ignores_case":false,"aliases":{"a":"z","b":"x/y"},"numeric":true})");
    EXPECT_EQ(ZandrelChoiceSpellings::fromJson(nlohmann::json::parse(JsonEncoder::encode(full.toJson()))),
              full);
}

TEST(ContractNumber, ReadsOnlyWholeCLocaleNumbers) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases{
        {"2", 2.0},
        {"-2.5", -2.5},
        {"2e0", 2.0},
        {"+4", 4.0},
        {"0x10", 16.0},
        {".5", 0.5},
        {"", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2\n", std::nullopt},
        {"1,5", std::nullopt},
        {"two", std::nullopt},
        {"2px", std::nullopt},
        {std::string("2\0", 2), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        EXPECT_EQ(contractNumber(entry.text), entry.expected);
    }
}

template <typename Enum>
void expectRawValues(const std::vector<std::string>& rawValues) {
    const auto cases = allCases<Enum>();
    ASSERT_EQ(cases.size(), rawValues.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(toString(cases[index]), rawValues[index]);
        EXPECT_EQ(fromString<Enum>(rawValues[index]), cases[index]);
    }
}

TEST(ContractEnumerations, ListTheirRawValuesInDeclarationOrder) {
    expectRawValues<ZandrelCapabilityValueKind>(
        {"string", "integer", "number", "boolean", "file", "directory", "choice"});
    expectRawValues<ZandrelCapabilityOptionTier>({"essential", "standard", "expert"});
    expectRawValues<ZandrelCapabilityOutputKind>({"text", "file", "directory", "service"});
    expectRawValues<ZandrelOptionViolation::Severity>({"error", "warning"});
    expectRawValues<TextResponseFormat>({"text", "json_object"});
    expectRawValues<TextThinkingMode>({"automatic", "show", "hide"});
    expectRawValues<LTXVideoVariant>({"unified-av", "distilled"});
    expectRawValues<LTXVideoQuality>({"draft", "final"});
    expectRawValues<LTXVideoOutputMode>({"video-only", "audio-video"});
}

TEST(ContractEnumerations, ReadRawValuesExactly) {
    EXPECT_FALSE(fromString<LTXVideoVariant>("UNIFIED-AV"));
    EXPECT_FALSE(fromString<TextResponseFormat>("json-object"));
    EXPECT_FALSE(fromString<ZandrelOptionViolation::Severity>("Error"));
    EXPECT_FALSE(fromString<TextThinkingMode>(" show"));
    EXPECT_FALSE(fromString<ZandrelCapabilityValueKind>(""));
}

TEST(ContractEnumerations, OutputModeDecidesAudioAndCompatibleVariant) {
    EXPECT_FALSE(writesAudio(LTXVideoOutputMode::videoOnly));
    EXPECT_EQ(compatibilityVariant(LTXVideoOutputMode::videoOnly), LTXVideoVariant::distilled);
    EXPECT_TRUE(writesAudio(LTXVideoOutputMode::audioVideo));
    EXPECT_EQ(compatibilityVariant(LTXVideoOutputMode::audioVideo), LTXVideoVariant::unifiedAV);
}

}  // namespace
}  // namespace zandrel
