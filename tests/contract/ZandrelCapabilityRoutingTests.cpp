#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCapabilityRouting.hpp"
#include "contract/ZandrelOptionRule.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

// A family enumeration of the kind the catalog declares, for the typed rule wrapper.
enum class TestSpeechFamily { parakeet, whisper };

template <>
struct RawValues<TestSpeechFamily> {
    static constexpr std::array table{
        std::pair{TestSpeechFamily::parakeet, std::string_view("parakeet")},
        std::pair{TestSpeechFamily::whisper, std::string_view("whisper")},
    };
};

namespace {

using Severity = ZandrelOptionViolation::Severity;
using Strings = std::vector<std::string>;

std::string compact(const nlohmann::ordered_json& value) {
    return JsonEncoder::encode(value, {.sortedKeys = true, .escapeSlashes = false});
}

template <typename Record>
Record readBack(const Record& record) {
    return Record::fromJson(json::parseJson(JsonEncoder::encode(record.toJson())));
}

TEST(ZandrelCapabilityRouting, RoutesBySelectorsWithoutModelFlagsOrWithAFamilyModelFlag) {
    ZandrelCapabilityRouting noModelFlags{.families = {{.id = "a", .title = "A"}}};
    EXPECT_TRUE(noModelFlags.routesBySelectors());

    ZandrelCapabilityRouting byModel{.modelFlags = {"--model"}, .families = {{.id = "a"}, {.id = "b"}}};
    EXPECT_FALSE(byModel.routesBySelectors());
    byModel.families[1].modelFlag = "--b-model";
    EXPECT_TRUE(byModel.routesBySelectors());
}

TEST(ZandrelCapabilityRouting, CollectsEveryFlagThatRoutingLooksAt) {
    ZandrelCapabilityRouting routing{
        .modelFlags = {"--model"},
        .defaultModels = {{.whenAny = {ZandrelFlagCondition("--stream")}, .models = {"m"}}},
        .families = {{.id = "a", .selectors = {ZandrelFlagCondition("--provider", Strings{"local"})}}},
        .excludedModels = {{.id = "--not-a-flag", .reason = "r"}},
        .identifiedModels = {"--also-not"},
    };
    EXPECT_EQ(routing.routingFlags(), (std::set<std::string>{"--model", "--provider", "--stream"}));
    routing.families[0].modelFlag = "--model";
    EXPECT_EQ(routing.routingFlags(), (std::set<std::string>{"--model", "--provider", "--stream"}));
    routing.listingFlags = {"--list"};
    EXPECT_EQ(routing.routingFlags(), (std::set<std::string>{"--list", "--model", "--provider", "--stream"}));
}

TEST(ZandrelCapabilityRouting, FindsTheFirstFamilyAndExcludedModelByExactId) {
    const ZandrelCapabilityRouting routing{
        .families = {{.id = "parakeet", .title = "First"}, {.id = "parakeet", .title = "Second"}},
        .excludedModels = {{.id = "org/m", .reason = "first"}, {.id = "org/m", .reason = "second"}},
    };
    ASSERT_TRUE(routing.family("parakeet"));
    EXPECT_EQ(routing.family("parakeet")->title, "First");
    EXPECT_FALSE(routing.family("Parakeet"));
    ASSERT_TRUE(routing.excludedModel("org/m"));
    EXPECT_EQ(routing.excludedModel("org/m")->reason, "first");
    EXPECT_FALSE(routing.excludedModel("org/M"));
}

TEST(ZandrelDefaultModelRule, AppliesOnListedPlatformsOnly) {
    EXPECT_TRUE(ZandrelDefaultModelRule{}.applies("macos"));
    EXPECT_TRUE((ZandrelDefaultModelRule{.platforms = Strings{"macos"}}.applies("macos")));
    EXPECT_FALSE((ZandrelDefaultModelRule{.platforms = Strings{"macos"}}.applies("linux")));
    EXPECT_FALSE((ZandrelDefaultModelRule{.platforms = Strings{}}.applies("macos")));
}

TEST(ZandrelFlagCondition, BuildsItsThreeForms) {
    const ZandrelFlagCondition present("--stream");
    EXPECT_FALSE(present.values || present.minimum || present.absent);
    EXPECT_FALSE(present.testsValue());

    const ZandrelFlagCondition absent = ZandrelFlagCondition::whenAbsent("--stream");
    EXPECT_TRUE(absent.absent);
    EXPECT_FALSE(absent.testsValue());

    const ZandrelFlagCondition atLeast = ZandrelFlagCondition::atLeast("--steps", 10);
    EXPECT_EQ(atLeast.minimum, 10.0);
    EXPECT_FALSE(atLeast.values || atLeast.absent);
    EXPECT_TRUE(atLeast.testsValue());
    EXPECT_TRUE(ZandrelFlagCondition("--size", Strings{}).testsValue());
}

TEST(ZandrelFlagCondition, ExcludesOnlyConditionsThatCanNeverHoldTogether) {
    using Condition = ZandrelFlagCondition;
    struct Case {
        std::string name;
        Condition a;
        Condition b;
        bool excludes;
    };
    const std::vector<Case> cases{
        {"absent against present", Condition::whenAbsent("--backend"), Condition("--backend"), true},
        {"absent against a value test", Condition::whenAbsent("--backend"),
         Condition("--backend", Strings{"a"}), false},
        {"absent against a minimum", Condition::whenAbsent("--steps"), Condition::atLeast("--steps", 1),
         false},
        {"both absent", Condition::whenAbsent("--backend"), Condition::whenAbsent("--backend"), false},
        {"disjoint values", Condition("--size", Strings{"small", "large"}),
         Condition("--size", Strings{"medium"}), true},
        {"shared value", Condition("--size", Strings{"small"}),
         Condition("--size", Strings{"small", "medium"}), false},
        {"empty values", Condition("--size", Strings{}), Condition("--size", Strings{"small"}), true},
        {"values below a minimum", Condition("--steps", Strings{"4", "8"}), Condition::atLeast("--steps", 10),
         true},
        {"a value reaching a minimum", Condition("--steps", Strings{"12"}), Condition::atLeast("--steps", 10),
         false},
        {"a value equal to a minimum", Condition("--steps", Strings{"10.0"}),
         Condition::atLeast("--steps", 10), false},
        {"a word against a minimum", Condition("--steps", Strings{"many"}), Condition::atLeast("--steps", 1),
         true},
        {"two minimums", Condition::atLeast("--steps", 1), Condition::atLeast("--steps", 100), false},
        {"two presence tests", Condition("--stream"), Condition("--stream"), false},
        {"presence against a minimum", Condition("--steps"), Condition::atLeast("--steps", 1), false},
        {"different flags", Condition::whenAbsent("--a"), Condition("--b"), false},
        {"different flags with values", Condition("--a", Strings{"x"}), Condition("--b", Strings{"y"}),
         false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.a.excludes(entry.b), entry.excludes);
        EXPECT_EQ(entry.b.excludes(entry.a), entry.excludes);
    }
}

TEST(ZandrelExcludedModel, BuildsOneEntryPerIdWithSharedReasonAndSeverity) {
    EXPECT_EQ(ZandrelExcludedModel::models({"a", "b"}, "R", Severity::warning),
              (std::vector<ZandrelExcludedModel>{{.id = "a", .reason = "R", .severity = Severity::warning},
                                                 {.id = "b", .reason = "R", .severity = Severity::warning}}));
    EXPECT_TRUE(ZandrelExcludedModel::models({}, "R", Severity::error).empty());
}

TEST(ZandrelCapabilityRouting, WritesDefaultsAsNoKeyAndReadsThemBack) {
    struct Case {
        std::string written;
        std::string expected;
    };
    const ZandrelExcludedModel error{.id = "org/m", .reason = "Use org/n."};
    const ZandrelFlagCondition emptyValues("--size", Strings{});
    const ZandrelOptionFamilyRule bareRule{.family = "a", .defaultValue = "4"};
    const ZandrelRuntimeFamily bareFamily{.id = "a", .title = "A"};
    const ZandrelDefaultModelRule bareDefault{.models = {"m"}};
    const ZandrelCapabilityRouting bareRouting{};

    EXPECT_EQ(compact(error.toJson()), R"({"id":"org/m","reason":"Use org/n."})");
    EXPECT_EQ(readBack(error).severity, Severity::error);
    EXPECT_EQ(compact(emptyValues.toJson()), R"({"flag":"--size","values":[]})");
    EXPECT_EQ(readBack(emptyValues), emptyValues);
    EXPECT_EQ(compact(bareRule.toJson()), R"({"default_value":"4","family":"a"})");
    EXPECT_EQ(readBack(bareRule), bareRule);
    EXPECT_EQ(compact(bareFamily.toJson()), R"({"id":"a","models":[],"title":"A"})");
    EXPECT_EQ(readBack(bareFamily), bareFamily);
    EXPECT_EQ(compact(bareDefault.toJson()), R"({"models":["m"]})");
    EXPECT_EQ(readBack(bareDefault), bareDefault);
    EXPECT_EQ(compact(bareRouting.toJson()),
              R"({"default_models":[],"excluded_models":[],"families":[],"model_flags":[]})");
    EXPECT_EQ(readBack(bareRouting), bareRouting);
}

TEST(ZandrelCapabilityRouting, RefusesMissingRequiredKeysAndUnknownSeverities) {
    struct Case {
        std::string text;
        std::string path;
    };
    const std::vector<Case> cases{
        {R"({"default_models":[],"families":[],"excluded_models":[]})", "model_flags"},
        {R"({"model_flags":[],"default_models":[],"families":[{"id":"a","title":"A"}],"excluded_models":[]})",
         "families[0].models"},
        {R"({"model_flags":[],"default_models":[{"when_any":[{"values":["x"]}],"models":[]}],"families":[],)"
         R"("excluded_models":[]})",
         "default_models[0].when_any[0].flag"},
        {R"({"model_flags":[],"default_models":[],"families":[],"excluded_models":[{"id":"m","reason":"r",)"
         R"("severity":"fatal"}]})",
         "excluded_models[0].severity"},
        {R"({"model_flags":[],"default_models":[],"families":[],"excluded_models":[],"routed_by_command":"yes"})",
         "routed_by_command"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        try {
            ZandrelCapabilityRouting::fromJson(json::parseJson(entry.text));
            ADD_FAILURE() << "read a malformed routing";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.path(), entry.path);
        }
    }
}

TEST(ZandrelCapabilityOption, ScopingReplacesFamiliesIgnoredFamiliesAndRules) {
    const ZandrelCapabilityOption scoped{.flag = "--beam",
                                         .label = "Beam",
                                         .families = Strings{"a"},
                                         .ignoredBy = {"b"},
                                         .familyRules = {{.family = "a", .maxCount = 2}}};
    ZandrelCapabilityOption cleared = scoped.with(std::nullopt, {}, {});
    EXPECT_FALSE(cleared.families);
    EXPECT_TRUE(cleared.ignoredBy.empty());
    EXPECT_TRUE(cleared.familyRules.empty());
    EXPECT_EQ(cleared.flag, "--beam");
    EXPECT_EQ(cleared.label, "Beam");

    const ZandrelCapabilityOption rescoped =
        cleared.with(Strings{}, {"c"}, {{.family = "c", .required = true}});
    EXPECT_EQ(rescoped.families, Strings{});
    EXPECT_EQ(rescoped.ignoredBy, Strings{"c"});
    EXPECT_EQ(rescoped.familyRules,
              (std::vector<ZandrelOptionFamilyRule>{{.family = "c", .required = true}}));
}

TEST(ZandrelOptionRule, NamesTheFamilyByItsCaseRawValue) {
    const ZandrelOptionRule<TestSpeechFamily> rule(TestSpeechFamily::whisper,
                                                   {.family = "ignored", .values = Strings{"greedy"}});
    EXPECT_EQ(rule.rule, (ZandrelOptionFamilyRule{.family = "whisper", .values = Strings{"greedy"}}));
}

}  // namespace
}  // namespace zandrel
