#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contract/ZandrelEnvironmentRegistry.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

using Registry = ZandrelEnvironmentRegistry;
using Category = ZandrelEnvironmentCategory;
using Kind = ZandrelEnvironmentValueKind;

std::vector<std::string> namesOf(const std::vector<ZandrelEnvironmentVariable>& variables) {
    std::vector<std::string> names;
    for (const ZandrelEnvironmentVariable& variable : variables) {
        names.push_back(variable.name);
    }
    return names;
}

// Every text a caller may print, log or serve for an audit.
std::string everythingShown(const ZandrelEnvironmentAudit& audit) {
    std::string text;
    for (const std::string& warning : audit.warnings()) {
        text += warning + "\n";
    }
    text += JsonEncoder::encode(audit.toJson(), JsonEncoder::Options::prettySorted());
    text += JsonEncoder::encode(Registry::redactingFreeformValues(audit).toJson());
    return text;
}

TEST(EnvironmentRegistry, RegistersTheSecretAndTestFamiliesInThatOrder) {
    const std::vector<ZandrelEnvironmentPrefix> expected = {
        {"ZANDREL_SECRET_", Category::security, Kind::secret(), "relay",
         "Named secret values referenced by workflow graph nodes.", true},
        {"ZANDREL_TEST_", Category::testing, Kind::string(), "tests",
         "Test-harness and benchmark-suite environment switches.", false},
    };
    EXPECT_EQ(Registry::prefixes(), expected);
    EXPECT_EQ(Registry::prefix, "ZANDREL_");
    EXPECT_EQ(Registry::redactedPlaceholder, "[redacted]");
}

TEST(EnvironmentRegistry, LooksNamesUpExactlyThenByFamily) {
    ASSERT_NE(Registry::variable("ZANDREL_MODELS_DIR"), nullptr);
    EXPECT_EQ(Registry::variable("ZANDREL_MODELS_DIR")->owner, "model-kit");
    EXPECT_EQ(Registry::variable("zandrel_models_dir"), nullptr);
    EXPECT_EQ(Registry::variable("ZANDREL_MODELS_DIR "), nullptr);

    EXPECT_EQ(Registry::matchingPrefix("ZANDREL_SECRET_"), nullptr);
    ASSERT_NE(Registry::matchingPrefix("ZANDREL_SECRET_X"), nullptr);
    EXPECT_EQ(Registry::matchingPrefix("ZANDREL_SECRET_X")->owner, "relay");
    EXPECT_EQ(Registry::matchingPrefix("ZANDREL_TEST_MODE")->owner, "tests");
    EXPECT_EQ(Registry::matchingPrefix("ZANDREL_test_MODE"), nullptr);

    EXPECT_TRUE(Registry::isKnown("ZANDREL_ASR_DEBUG"));
    EXPECT_TRUE(Registry::isKnown("ZANDREL_TEST_ANYTHING"));
    EXPECT_FALSE(Registry::isKnown("ZANDREL_TEST_"));
    EXPECT_FALSE(Registry::isKnown("ZANDREL_FOO"));

    // A registered name inside a family keeps its own registration.
    EXPECT_EQ(Registry::valueKind("ZANDREL_TEST_CHAT_DIAG"), Kind::string());
    EXPECT_EQ(Registry::variable("ZANDREL_TEST_CHAT_DIAG")->owner, "studio");
    EXPECT_EQ(Registry::valueKind("ZANDREL_Q35_MTP_BLOCK_SIZE"), Kind::integer());
    EXPECT_EQ(Registry::valueKind("ZANDREL_SECRET_WEBHOOK"), Kind::secret());
    EXPECT_EQ(Registry::valueKind("ZANDREL_FOO"), std::nullopt);
}

TEST(EnvironmentRegistry, FiltersByCategoryKindAndOwnerInCatalogOrder) {
    const std::vector<std::string> security = {"ZANDREL_API_KEY", "ZANDREL_CONFIG_VALUE",
                                               "ZANDREL_OPEN_WEBUI_ADMIN_PASSWORD", "ZANDREL_RELAY_TOKEN"};
    EXPECT_EQ(namesOf(Registry::variablesIn(Category::security)), security);
    EXPECT_EQ(namesOf(Registry::variablesOfKind(Kind::choice({"macos", "linux"}))),
              std::vector<std::string>{"ZANDREL_PACKAGE_PLATFORM"});
    EXPECT_TRUE(Registry::variablesOfKind(Kind::choice({"linux", "macos"})).empty());
    EXPECT_EQ(namesOf(Registry::variablesOfKind(Kind::flag())),
              (std::vector<std::string>{"ZANDREL_DISABLE_INDEX_STORE", "ZANDREL_UPDATE_STUDIO_ARGV_FIXTURE",
                                        "ZANDREL_UPDATE_STUDIO_FLAGS"}));
    const std::vector<std::string> build = {
        "ZANDREL_BIN",
        "ZANDREL_DISABLE_INDEX_STORE",
        "ZANDREL_MLX_BUILD_DIR",
        "ZANDREL_MLX_CHECKOUT",
        "ZANDREL_MLX_LINKAGE",
        "ZANDREL_MLX_LINK_FLAGS",
        "ZANDREL_MLX_SOURCE_DIR",
        "ZANDREL_PACKAGE_PLATFORM",
        "ZANDREL_RUN_E2E",
        "ZANDREL_SCRATCH_PATH",
    };
    EXPECT_EQ(namesOf(Registry::variablesOwnedBy("build")), build);
    EXPECT_TRUE(Registry::variablesOwnedBy("Build").empty());
}

struct DistanceCase {
    std::string name;
    std::string a;
    std::string b;
    std::size_t expected;
};

void PrintTo(const DistanceCase& row, std::ostream* out) {
    *out << row.name;
}

class DamerauLevenshtein : public testing::TestWithParam<DistanceCase> {};

TEST_P(DamerauLevenshtein, CountsEditsInCharactersWithAdjacentSwapsAsOne) {
    const auto a = graphemeClusters(GetParam().a);
    const auto b = graphemeClusters(GetParam().b);
    EXPECT_EQ(Registry::damerauLevenshteinDistance(a, b), GetParam().expected);
    EXPECT_EQ(Registry::damerauLevenshteinDistance(b, a), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DamerauLevenshtein,
    testing::Values(DistanceCase{"BothEmpty", "", "", 0}, DistanceCase{"OneEmpty", "", "abc", 3},
                    DistanceCase{"Equal", "MODELS_DIR", "MODELS_DIR", 0}, DistanceCase{"Swap", "ab", "ba", 1},
                    // The restricted form never edits a swapped pair again.
                    DistanceCase{"NoEditAfterSwap", "ca", "abc", 3},
                    DistanceCase{"Classic", "kitten", "sitting", 3},
                    DistanceCase{"SwapInsideName", "MDOELS_DIR", "MODELS_DIR", 1},
                    DistanceCase{"CombiningMarkIsPartOfItsLetter", "BIN\u0303", "BIN", 1},
                    DistanceCase{"FlagIsOneCharacter", "\U0001F1EB\U0001F1F7X", "X", 1}),
    [](const testing::TestParamInfo<DistanceCase>& info) { return info.param.name; });

struct SuggestionCase {
    std::string name;
    std::string typed;
    std::optional<std::string> suggestion;
};

void PrintTo(const SuggestionCase& row, std::ostream* out) {
    *out << row.name;
}

class ClosestMatch : public testing::TestWithParam<SuggestionCase> {};

TEST_P(ClosestMatch, SuggestsTheNearestRegisteredNameWithinReach) {
    EXPECT_EQ(Registry::closestMatch(GetParam().typed, Registry::auditSuggestionDistance),
              GetParam().suggestion);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClosestMatch,
    testing::Values(SuggestionCase{"LetterAdded", "ZANDREL_MODELS_DIRR", "ZANDREL_MODELS_DIR"},
                    SuggestionCase{"LetterDropped", "ZANDREL_MODEL_DIR", "ZANDREL_MODELS_DIR"},
                    SuggestionCase{"LettersSwapped", "ZANDREL_MDOELS_DIR", "ZANDREL_MODELS_DIR"},
                    // One edit from both ASR and OCR: the alphabetically first wins.
                    SuggestionCase{"TieGoesToTheFirstName", "ZANDREL_OSR_DEBUG", "ZANDREL_ASR_DEBUG"},
                    SuggestionCase{"ShortNameOneEdit", "ZANDREL_BIM", "ZANDREL_BIN"},
                    SuggestionCase{"ShortNameTwoEditsIsTooFar", "ZANDREL_BXM", std::nullopt},
                    SuggestionCase{"AccentedLetterCountsOnce", "ZANDREL_BI\u00d1", "ZANDREL_BIN"},
                    SuggestionCase{"DecomposedAccentCountsOnce", "ZANDREL_BIN\u0303", "ZANDREL_BIN"},
                    SuggestionCase{"LongNameThreeEdits", "ZANDREL_MODLS_DIRXY", "ZANDREL_MODELS_DIR"},
                    SuggestionCase{"WithoutPrefix", "MODELS_DIRR", "ZANDREL_MODELS_DIR"},
                    SuggestionCase{"NothingNear", "ZANDREL_FOO", std::nullopt},
                    SuggestionCase{"CaseDiffersEverywhere", "ZANDREL_models_dir", std::nullopt},
                    SuggestionCase{"PrefixAlone", "ZANDREL_", std::nullopt}),
    [](const testing::TestParamInfo<SuggestionCase>& info) { return info.param.name; });

TEST(EnvironmentRegistry, ClosestMatchNeedsAPositiveDistance) {
    EXPECT_EQ(Registry::closestMatch("ZANDREL_MODELS_DIRR", 0), std::nullopt);
    EXPECT_EQ(Registry::closestMatch("ZANDREL_MODELS_DIRR", -1), std::nullopt);
    EXPECT_EQ(Registry::closestMatch("ZANDREL_MODELS_DIRR", 1), "ZANDREL_MODELS_DIR");
}

TEST(EnvironmentAudit, IgnoresNamesOutsideTheNamespace) {
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"PATH", "/usr/bin"},
        {"zandrel_models_dir", "/x"},
        {"Zandrel_MODELS_DIR", "/x"},
        {"ZANDREL_", "1"},
        {"XZANDREL_MODELS_DIR", "/x"},
    });
    EXPECT_TRUE(audit.isEmpty());
    EXPECT_FALSE(audit.hasIssues());
    EXPECT_TRUE(audit.warnings().empty());
    EXPECT_TRUE(Registry::audit({}).isEmpty());
}

TEST(EnvironmentAudit, ListsOverridesInNameOrderAndValidatesTheirValues) {
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_Q35_MTP_BLOCK_SIZE", "4.0"},
        {"ZANDREL_ASR_DEBUG", "maybe"},
        {"ZANDREL_MODELS_DIR", "/srv/models"},
        {"ZANDREL_FLUX2_DEBUG", " TRUE "},
        {"ZANDREL_H3_DYNAMIC_SPARSE", ""},
        {"ZANDREL_PACKAGE_PLATFORM", "windows"},
    });
    const std::vector<ZandrelEnvironmentOverride> overrides = {
        {"ZANDREL_ASR_DEBUG", "maybe", Category::diagnostics, "audio", false},
        {"ZANDREL_FLUX2_DEBUG", " TRUE ", Category::diagnostics, "image", false},
        {"ZANDREL_H3_DYNAMIC_SPARSE", "", Category::experimental, "h3", false},
        {"ZANDREL_MODELS_DIR", "/srv/models", Category::configuration, "model-kit", false},
        {"ZANDREL_PACKAGE_PLATFORM", "windows", Category::configuration, "build", false},
        {"ZANDREL_Q35_MTP_BLOCK_SIZE", "4.0", Category::runtimeTuning, "qwen", false},
    };
    EXPECT_EQ(audit.activeOverrides, overrides);
    EXPECT_TRUE(audit.unknownVariables.empty());
    const std::vector<ZandrelEnvironmentInvalidValue> invalid = {
        {"ZANDREL_ASR_DEBUG", "maybe", "expected a boolean (0, 1, true, false, yes, no, on, off)"},
        {"ZANDREL_PACKAGE_PLATFORM", "windows", "expected one of: macos, linux"},
        {"ZANDREL_Q35_MTP_BLOCK_SIZE", "4.0", "expected an integer"},
    };
    EXPECT_EQ(audit.invalidValues, invalid);
    EXPECT_TRUE(audit.hasIssues());
    const std::vector<std::string> warnings = {
        "Invalid value 'maybe' for ZANDREL_ASR_DEBUG: expected a boolean (0, 1, true, false, yes, no, on, "
        "off).",
        "Invalid value 'windows' for ZANDREL_PACKAGE_PLATFORM: expected one of: macos, linux.",
        "Invalid value '4.0' for ZANDREL_Q35_MTP_BLOCK_SIZE: expected an integer.",
    };
    EXPECT_EQ(audit.warnings(), warnings);
}

TEST(EnvironmentAudit, OverridesAloneAreNoIssue) {
    const ZandrelEnvironmentAudit audit =
        Registry::audit({{"ZANDREL_FUSED_SDPA", "0"}, {"ZANDREL_FFMPEG", "  "}});
    EXPECT_EQ(audit.activeOverrides.size(), 2u);
    EXPECT_FALSE(audit.hasIssues());
    EXPECT_FALSE(audit.isEmpty());
    EXPECT_TRUE(audit.warnings().empty());
}

TEST(EnvironmentAudit, ReportsTyposOnlyWhenARegisteredNameIsNear) {
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_MODELS_DIRR", "/a"},
        {"ZANDREL_MDOELS_DIR", "/b"},
        {"ZANDREL_FOO", "1"},
        {"ZANDREL_models_dir", "/c"},
        {"ZANDREL_SECRET_", "x"},
    });
    const std::vector<ZandrelEnvironmentUnknownVariable> unknown = {
        {"ZANDREL_MDOELS_DIR", "ZANDREL_MODELS_DIR"},
        {"ZANDREL_MODELS_DIRR", "ZANDREL_MODELS_DIR"},
    };
    EXPECT_EQ(audit.unknownVariables, unknown);
    EXPECT_TRUE(audit.activeOverrides.empty());
    const std::vector<std::string> warnings = {
        "Unknown environment variable ZANDREL_MDOELS_DIR (did you mean ZANDREL_MODELS_DIR?).",
        "Unknown environment variable ZANDREL_MODELS_DIRR (did you mean ZANDREL_MODELS_DIR?).",
    };
    EXPECT_EQ(audit.warnings(), warnings);

    EXPECT_FALSE(Registry::audit({{"ZANDREL_FOO", "1"}, {"ZANDREL_models_dir", "/c"}}).hasIssues());
}

TEST(EnvironmentAudit, WarnsAboutUnknownNamesBeforeInvalidValues) {
    const ZandrelEnvironmentAudit audit =
        Registry::audit({{"ZANDREL_ASR_DEBUG", "2"}, {"ZANDREL_OSR_DEBUG", "1"}});
    const std::vector<std::string> warnings = {
        "Unknown environment variable ZANDREL_OSR_DEBUG (did you mean ZANDREL_ASR_DEBUG?).",
        "Invalid value '2' for ZANDREL_ASR_DEBUG: expected a boolean (0, 1, true, false, yes, no, on, off).",
    };
    EXPECT_EQ(audit.warnings(), warnings);
}

TEST(EnvironmentAudit, FamilyMembersTakeTheirFamilysRegistration) {
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_SECRET_WEBHOOK", "hook"},
        {"ZANDREL_TEST_MODE", "fast"},
        {"ZANDREL_TEST_CHAT_DIAG", "on"},
    });
    const std::vector<ZandrelEnvironmentOverride> overrides = {
        {"ZANDREL_SECRET_WEBHOOK", "[redacted]", Category::security, "relay", true},
        {"ZANDREL_TEST_CHAT_DIAG", "on", Category::testing, "studio", false},
        {"ZANDREL_TEST_MODE", "fast", Category::testing, "tests", false},
    };
    EXPECT_EQ(audit.activeOverrides, overrides);
    EXPECT_FALSE(audit.hasIssues());
}

TEST(EnvironmentAudit, SecretValuesAreRedactedEvenWhenEmpty) {
    const ZandrelEnvironmentAudit audit =
        Registry::audit({{"ZANDREL_API_KEY", ""}, {"ZANDREL_RELAY_TOKEN", "t"}});
    const std::vector<ZandrelEnvironmentOverride> overrides = {
        {"ZANDREL_API_KEY", "[redacted]", Category::security, "cli", true},
        {"ZANDREL_RELAY_TOKEN", "[redacted]", Category::security, "relay", true},
    };
    EXPECT_EQ(audit.activeOverrides, overrides);
    EXPECT_TRUE(audit.invalidValues.empty());
}

TEST(EnvironmentAudit, NoSecretValueReachesAnyText) {
    const std::string secret = "s3cr3t-Quokka-7f2b";
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_API_KEY", secret},
        {"ZANDREL_CONFIG_VALUE", " " + secret + "\n"},
        {"ZANDREL_OPEN_WEBUI_ADMIN_PASSWORD", secret},
        {"ZANDREL_RELAY_TOKEN", secret},
        {"ZANDREL_SECRET_DEPLOY_HOOK", secret},
        {"ZANDREL_API_KY", secret},
        {"ZANDREL_ASR_DEBUG", "maybe"},
    });
    ASSERT_EQ(audit.activeOverrides.size(), 6u);
    ASSERT_EQ(audit.unknownVariables.size(), 1u);
    // Set secrets give no warning of their own; a misspelt one is named without its value.
    const std::vector<std::string> warnings = {
        "Unknown environment variable ZANDREL_API_KY (did you mean ZANDREL_API_KEY?).",
        "Invalid value 'maybe' for ZANDREL_ASR_DEBUG: expected a boolean (0, 1, true, false, yes, no, on, "
        "off).",
    };
    EXPECT_EQ(audit.warnings(), warnings);
    EXPECT_NE(everythingShown(audit).find("\"ZANDREL_SECRET_DEPLOY_HOOK\""), std::string::npos);
    EXPECT_NE(everythingShown(audit).find("[redacted]"), std::string::npos);
    EXPECT_EQ(everythingShown(audit).find("Quokka"), std::string::npos);
    EXPECT_EQ(everythingShown(ZandrelEnvironmentAudit::fromJson(json::parseJson(audit.toJson().dump())))
                  .find("Quokka"),
              std::string::npos);
}

TEST(EnvironmentAudit, RedactingFreeformValuesHidesStringPathAndSecretValues) {
    ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_MODELS_DIR", "/Users/someone/models"},
        {"ZANDREL_GRAPH_PROVIDERS", "internal-host"},
        {"ZANDREL_TEST_MODE", "fast"},
        {"ZANDREL_ASR_DEBUG", "yes"},
        {"ZANDREL_Q35_MTP_BLOCK_SIZE", "x"},
        {"ZANDREL_MODELS_DIRR", "/elsewhere"},
    });
    // The audit never finds a free-form value invalid, so such a finding is made by hand.
    audit.invalidValues.push_back({"ZANDREL_FFMPEG", "/opt/ffmpeg", "expected something"});
    audit.invalidValues.push_back({"ZANDREL_UNREGISTERED", "shown", "expected something"});

    const ZandrelEnvironmentAudit redacted = Registry::redactingFreeformValues(audit);
    std::vector<std::pair<std::string, std::string>> overrides;
    for (const auto& override : redacted.activeOverrides) {
        overrides.emplace_back(override.name, override.value);
    }
    const std::vector<std::pair<std::string, std::string>> expectedOverrides = {
        {"ZANDREL_ASR_DEBUG", "yes"},         {"ZANDREL_GRAPH_PROVIDERS", "[redacted]"},
        {"ZANDREL_MODELS_DIR", "[redacted]"}, {"ZANDREL_Q35_MTP_BLOCK_SIZE", "x"},
        {"ZANDREL_TEST_MODE", "[redacted]"},
    };
    EXPECT_EQ(overrides, expectedOverrides);
    const std::vector<ZandrelEnvironmentInvalidValue> invalid = {
        {"ZANDREL_Q35_MTP_BLOCK_SIZE", "x", "expected an integer"},
        {"ZANDREL_FFMPEG", "[redacted]", "expected something"},
        {"ZANDREL_UNREGISTERED", "shown", "expected something"},
    };
    EXPECT_EQ(redacted.invalidValues, invalid);
    EXPECT_EQ(redacted.unknownVariables, audit.unknownVariables);
}

TEST(EnvironmentAuditJson, WritesEveryKeyAndReadsBackAnEqualAudit) {
    const ZandrelEnvironmentAudit audit = Registry::audit({
        {"ZANDREL_RUN_E2E", "none"},
        {"ZANDREL_MODEL_DIR", "/m"},
    });
    EXPECT_EQ(JsonEncoder::encode(audit.toJson(), JsonEncoder::Options::prettySortedPlainSlashes()),
              R"({
  "activeOverrides" : [
    {
      "category" : "testing",
      "isSecret" : false,
      "name" : "ZANDREL_RUN_E2E",
      "owner" : "build",
      "value" : "none"
    }
  ],
  "invalidValues" : [
    {
      "expected" : "expected one of: 0, 1, core, installed, all",
      "name" : "ZANDREL_RUN_E2E",
      "value" : "none"
    }
  ],
  "unknownVariables" : [
    {
      "name" : "ZANDREL_MODEL_DIR",
      "suggestion" : "ZANDREL_MODELS_DIR"
    }
  ]
})");
    EXPECT_EQ(ZandrelEnvironmentAudit::fromJson(json::parseJson(audit.toJson().dump())), audit);
    EXPECT_EQ(Registry::audit({}).toJson().dump(),
              R"({"activeOverrides":[],"unknownVariables":[],"invalidValues":[]})");
}

TEST(EnvironmentAuditJson, RefusesMissingKeysAndUnknownCategories) {
    EXPECT_THROW(
        ZandrelEnvironmentAudit::fromJson(json::parseJson(R"({"activeOverrides":[],"invalidValues":[]})")),
        JsonDecodingError);
    const std::string badCategory =
        R"({"activeOverrides":[{"name":"ZANDREL_X","value":"1","category":"Security","owner":"cli","isSecret":false}],)"
        R"("unknownVariables":[],"invalidValues":[]})";
    try {
        ZandrelEnvironmentAudit::fromJson(json::parseJson(badCategory));
        FAIL() << "a category in the wrong case was accepted";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.path(), "activeOverrides[0].category");
    }
}

TEST(EnvironmentRecordsJson, VariablesAndFamiliesRoundTripWithTheirKinds) {
    const ZandrelEnvironmentVariable& variable = *Registry::variable("ZANDREL_PACKAGE_PLATFORM");
    EXPECT_EQ(variable.toJson().dump(),
              R"({"name":"ZANDREL_PACKAGE_PLATFORM","category":"configuration",)"
              R"("valueKind":{"kind":"choice","choices":["macos","linux"]},"owner":"build",)"
              R"("summary":")" +
                  variable.summary + R"(","isSecret":false})");
    for (const ZandrelEnvironmentVariable& each : Registry::variables()) {
        ASSERT_EQ(ZandrelEnvironmentVariable::fromJson(json::parseJson(each.toJson().dump())), each)
            << each.name;
    }
    for (const ZandrelEnvironmentPrefix& family : Registry::prefixes()) {
        EXPECT_EQ(ZandrelEnvironmentPrefix::fromJson(json::parseJson(family.toJson().dump())), family);
    }
    EXPECT_THROW(ZandrelEnvironmentVariable::fromJson(json::parseJson(R"({"name":"ZANDREL_X"})")),
                 JsonDecodingError);
}

}  // namespace
}  // namespace zandrel
