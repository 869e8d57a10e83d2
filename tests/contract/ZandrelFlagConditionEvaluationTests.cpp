#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"

namespace zandrel {
namespace {

using Condition = ZandrelFlagCondition;
using Kind = ZandrelCapabilityValueKind;
using Strings = std::vector<std::string>;

ZandrelCommandCapability conditionCommand() {
    ZandrelCommandCapability command;
    command.id = "image.generate";
    command.command = {"image", "generate"};
    command.options = {
        {.flag = "--backend",
         .kind = Kind::choice,
         .choices = {"auto", "mlx"},
         .defaultValue = "auto",
         .familyRules = {{.family = "fast", .defaultValue = "mlx"},
                         {.family = "fast", .defaultValue = "auto"}}},
        {.flag = "--steps", .kind = Kind::integer, .defaultValue = "8"},
        {.flag = "--stream", .kind = Kind::boolean},
        {.flag = "--prompt", .blankReadsAsOmitted = true},
        {.flag = "--note"},
        {.flag = "--size",
         .kind = Kind::choice,
         .choices = {"Small", "Large"},
         .choiceSpellings = ZandrelChoiceSpellings::caseInsensitive()},
    };
    return command;
}

TEST(ZandrelFlagConditionEvaluation, HoldsAgainstParsedCommandLines) {
    struct Case {
        std::string name;
        Condition condition;
        Strings arguments;
        std::optional<std::string> family;
        bool holds;
    };
    const std::vector<Case> cases{
        {"an undeclared flag is never present", Condition("--ghost"), {"--ghost", "x"}, {}, false},
        {"an undeclared flag is always absent", Condition::whenAbsent("--ghost"), {"--ghost"}, {}, true},
        {"an undeclared flag has no value", Condition("--ghost", Strings{"x"}), {"--ghost", "x"}, {}, false},
        {"presence", Condition("--note"), {"--note", "x"}, {}, true},
        {"presence of a switch-like entry", Condition("--steps"), {"--steps"}, {}, true},
        {"a value-less entry tests the default", Condition("--steps", Strings{"8"}), {"--steps"}, {}, true},
        {"a default below a minimum", Condition::atLeast("--steps", 10), {"--steps"}, {}, false},
        {"a default reaching a minimum", Condition::atLeast("--steps", 8), {}, {}, true},
        {"a given value reaching a minimum", Condition::atLeast("--steps", 10), {"--steps", "1e1"}, {}, true},
        {"a word against a minimum", Condition::atLeast("--steps", 1), {"--steps", "many"}, {}, false},
        {"a minimum wins over values",
         [] {
             Condition condition("--steps", Strings{"x"});
             condition.minimum = 5;
             return condition;
         }(),
         {"--steps", "6"},
         {},
         true},
        {"numbers compare as numbers", Condition("--steps", Strings{"8"}), {"--steps", "8.0"}, {}, true},
        {"choice spellings", Condition("--size", Strings{"Small"}), {"--size", " SMALL"}, {}, true},
        {"blank reads as omitted", Condition::whenAbsent("--prompt"), {"--prompt", " \n"}, {}, true},
        {"blank reads as omitted, not present", Condition("--prompt"), {"--prompt", " "}, {}, false},
        {"blank counts without the setting", Condition("--note"), {"--note", " "}, {}, true},
        {"blank counts without the setting, not absent",
         Condition::whenAbsent("--note"),
         {"--note", " "},
         {},
         false},
        {"a switch not given reads false", Condition("--stream", Strings{"false"}), {}, {}, true},
        {"a given switch reads true", Condition("--stream", Strings{"false"}), {"--stream"}, {}, false},
        {"a given switch against true", Condition("--stream", Strings{"true"}), {"--stream"}, {}, true},
        {"a switch against a minimum", Condition::atLeast("--stream", 0), {"--stream"}, {}, false},
        {"the family rule's default", Condition("--backend", Strings{"mlx"}), {}, "fast", true},
        {"no family: the option's default", Condition("--backend", Strings{"mlx"}), {}, {}, false},
        {"another family: the option's default", Condition("--backend", Strings{"auto"}), {}, "slow", true},
        {"only the first rule counts", Condition("--backend", Strings{"auto"}), {}, "fast", false},
        {"a given value beats the default",
         Condition("--backend", Strings{"auto"}),
         {"--backend", "auto"},
         "fast",
         true},
        {"no value and no default", Condition("--note", Strings{"x"}), {"--note"}, {}, false},
    };
    const ZandrelCommandCapability command = conditionCommand();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ZandrelCommandInvocation invocation(command, entry.arguments);
        EXPECT_EQ(command.holds(entry.condition, invocation, entry.family), entry.holds);
    }
}

TEST(ZandrelFlagConditionEvaluation, AFlagWithoutOptionComparesItsValueExactly) {
    const ZandrelCommandCapability command = conditionCommand();
    const ZandrelCommandInvocation invocation({{"--ghost", {"X"}}}, {});
    EXPECT_TRUE(command.holds(Condition("--ghost", Strings{"X"}), invocation, std::nullopt));
    EXPECT_FALSE(command.holds(Condition("--ghost", Strings{"x"}), invocation, std::nullopt));
}

TEST(ZandrelFlagConditionEvaluation, SelectorsHoldTogetherWithTheFamilyAsRuleFamily) {
    const ZandrelCommandCapability command = conditionCommand();
    const ZandrelCommandInvocation none(command, Strings{});
    EXPECT_TRUE(command.selectorsHold({.id = "any"}, none));
    EXPECT_TRUE(
        command.selectorsHold({.id = "fast", .selectors = {Condition("--backend", Strings{"mlx"})}}, none));
    EXPECT_FALSE(
        command.selectorsHold({.id = "slow", .selectors = {Condition("--backend", Strings{"mlx"})}}, none));
    EXPECT_FALSE(command.selectorsHold(
        {.id = "fast", .selectors = {Condition("--backend", Strings{"mlx"}), Condition("--stream")}}, none));
}

TEST(ZandrelFlagConditionEvaluation, WritesTheArgumentsThatSatisfyACondition) {
    struct Case {
        std::string name;
        Condition condition;
        Strings words;
    };
    const std::vector<Case> cases{
        {"absent", Condition::whenAbsent("--steps"), {}},
        {"a switch that must be off", Condition("--stream", Strings{"false"}), {}},
        {"a switch", Condition("--stream"), {"--stream"}},
        {"a switch that must be on", Condition("--stream", Strings{"true"}), {"--stream"}},
        {"the first value", Condition("--backend", Strings{"mlx", "auto"}), {"--backend", "mlx"}},
        {"a minimum", Condition::atLeast("--steps", 8.0), {"--steps", "8"}},
        {"a fractional minimum", Condition::atLeast("--steps", 0.5), {"--steps", "0.5"}},
        {"the option's default", Condition("--backend"), {"--backend", "auto"}},
        {"the option's first choice", Condition("--size"), {"--size", "Small"}},
        {"a placeholder", Condition("--note"), {"--note", "value"}},
        {"an undeclared flag", Condition("--ghost"), {"--ghost", "value"}},
        {"an undeclared flag with a value", Condition("--ghost", Strings{"x"}), {"--ghost", "x"}},
    };
    const ZandrelCommandCapability command = conditionCommand();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(command.argumentsSatisfying(entry.condition), entry.words);
    }
}

TEST(ZandrelFlagConditionEvaluation, FormatsNumbersWithoutNeedlessFractions) {
    const std::vector<std::pair<double, std::string>> cases{
        {512, "512"}, {-1, "-1"}, {8.0, "8"}, {0.5, "0.5"}, {0.1, "0.1"}, {2.25, "2.25"}, {-0.0, "0"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(ZandrelCommandCapability::format(number), text);
    }
}

TEST(ZandrelFlagConditionEvaluation, BlankMeansEveryValueIsEmptyWhenTrimmed) {
    EXPECT_TRUE(ZandrelCapabilityOption::isBlank({}));
    EXPECT_TRUE(ZandrelCapabilityOption::isBlank({"", " \n\t"}));
    EXPECT_FALSE(ZandrelCapabilityOption::isBlank({" ", " a "}));
}

TEST(ZandrelFamilyScopedOptions, WithoutAFamilyTheOptionsStayAsTheyAre) {
    ZandrelCommandCapability command = conditionCommand();
    command.options[1].families = Strings{"slow"};
    EXPECT_EQ(command.optionsForFamily(std::nullopt), command.options);
}

TEST(ZandrelFamilyScopedOptions, FoldsTheFamilysFirstRuleIntoEachOptionItTakes) {
    ZandrelCommandCapability command;
    const ZandrelOptionFamilyRule firstRule{.family = "fast",
                                            .values = Strings{"euler"},
                                            .range = ZandrelCapabilityRange{.min = 1, .max = 4},
                                            .required = true};
    command.options = {
        {.flag = "--only-slow", .families = Strings{"slow"}},
        {.flag = "--ignored", .families = Strings{"slow"}, .ignoredBy = {"fast"}},
        {.flag = "--sampler",
         .kind = Kind::choice,
         .choices = {"euler", "heun"},
         .defaultValue = "heun",
         .range = ZandrelCapabilityRange{.min = 0},
         .families = Strings{"fast", "slow"},
         .familyRules = {{.family = "slow", .values = Strings{"heun"}},
                         firstRule,
                         {.family = "fast", .defaultValue = "heun"}},
         .overriddenBy = {Condition("--preset")}},
        {.flag = "--style",
         .choices = {"a"},
         .familyRules = {{.family = "fast", .values = Strings{"b", "c"}}}},
        {.flag = "--seed", .defaultValue = "1", .familyRules = {{.family = "fast", .defaultValue = "7"}}},
        {.flag = "--plain", .ignoredBy = {"slow"}},
    };
    const std::vector<ZandrelCapabilityOption> scoped = command.optionsForFamily("fast");
    ASSERT_EQ(scoped.size(), 4U);

    ZandrelCapabilityOption sampler = command.options[2];
    sampler.required = true;
    sampler.defaultValue = "euler";
    sampler.choices = {"euler"};
    sampler.range = ZandrelCapabilityRange{.min = 1, .max = 4};
    sampler.families.reset();
    sampler.familyRules = {firstRule};
    EXPECT_EQ(scoped[0], sampler);

    // Only options of kind "choice" take the rule's values as their choices.
    EXPECT_EQ(scoped[1].flag, "--style");
    EXPECT_EQ(scoped[1].choices, Strings{"a"});
    EXPECT_EQ(scoped[1].defaultValue, std::nullopt);

    EXPECT_EQ(scoped[2].flag, "--seed");
    EXPECT_EQ(scoped[2].defaultValue, "7");

    EXPECT_EQ(scoped[3].flag, "--plain");
    EXPECT_TRUE(scoped[3].ignoredBy.empty());
    EXPECT_TRUE(scoped[3].familyRules.empty());
}

}  // namespace
}  // namespace zandrel
