#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/ZandrelCapabilityCatalog.hpp"
#include "contract/ZandrelCapabilityCatalogMusicFamilies.hpp"
#include "contract/ZandrelCapabilityOptionGroup.hpp"
#include "contract/ZandrelCapabilityValueKind.hpp"

namespace zandrel {
namespace {

using Generate = ZandrelCapabilityCatalog::MusicGenerateFamily;
using Separate = ZandrelCapabilityCatalog::MusicSeparateFamily;
using Serve = ZandrelCapabilityCatalog::MusicServeFamily;
using Strings = std::vector<std::string>;
using Rules = std::vector<ZandrelOptionFamilyRule>;

enum class Untabled { one };

static_assert(ZandrelFamilyID<Generate> && ZandrelFamilyID<Separate> && ZandrelFamilyID<Serve>);
static_assert(!ZandrelFamilyID<int> && !ZandrelFamilyID<Untabled>);

// Whether an option can be scoped with this scope and this rule at all.
template <typename Scope, typename Rule>
concept Scopable = requires(const ZandrelCapabilityOption& option, const Scope& scope, const Rule& rule) {
    option.scoped(scope, rule);
};
static_assert(Scopable<ZandrelOptionScope<Generate>, ZandrelOptionRule<Generate>>);
static_assert(!Scopable<ZandrelOptionScope<Generate>, ZandrelOptionRule<Serve>>,
              "a rule of another command's families must not attach");

template <ZandrelFamilyID Family>
Strings rawValues() {
    Strings values;
    for (const Family family : allCases<Family>()) {
        values.emplace_back(toString(family));
    }
    return values;
}

ZandrelCapabilityOption plainOption() {
    return {.flag = "--duration",
            .label = "Duration",
            .kind = ZandrelCapabilityValueKind::number,
            .defaultValue = "30"};
}

ZandrelOptionRule<Generate> rangeRule(Generate family, double max) {
    return {family, {.range = ZandrelCapabilityRange{.min = 1, .max = max}}};
}

TEST(MusicFamilies, ListTheirRawValuesInDeclarationOrder) {
    EXPECT_EQ(rawValues<Generate>(), (Strings{"ace-step-turbo", "ace-step-sft", "ace-step-base",
                                              "minimax-music3", "yue2", "magenta-rt2"}));
    EXPECT_EQ(rawValues<Separate>(), (Strings{"bs-roformer-2stem", "bs-roformer-4stem",
                                              "mel-roformer-dereverb", "mel-roformer-denoise"}));
    EXPECT_EQ(rawValues<Serve>(), (Strings{"ace-step", "minimax-music3"}));
}

TEST(MusicFamilies, ParseRawValuesExactly) {
    EXPECT_EQ(fromString<Generate>("ace-step"), std::nullopt);
    EXPECT_EQ(fromString<Serve>("ace-step"), Serve::aceStep);
    EXPECT_EQ(fromString<Generate>("yue2"), Generate::yue2);
    EXPECT_EQ(fromString<Generate>("YUE2"), std::nullopt);
    EXPECT_EQ(fromString<Generate>("magenta-rt2"), Generate::ondrava2);
    EXPECT_EQ(fromString<Separate>(" bs-roformer-2stem"), std::nullopt);
}

TEST(ZandrelOptionScope, ConvertsCaseListsToIdsInDeclarationOrderEachOnce) {
    struct Case {
        const char* name;
        std::vector<Generate> cases;
        Strings ids;
    };
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"reverse order",
         {Generate::ondrava2, Generate::yue2, Generate::aceStepTurbo},
         {"ace-step-turbo", "yue2", "magenta-rt2"}},
        {"repeats",
         {Generate::aceStepSFT, Generate::aceStepSFT, Generate::aceStepTurbo, Generate::aceStepSFT},
         {"ace-step-turbo", "ace-step-sft"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(familyIDsInDeclarationOrder(entry.cases), entry.ids);
    }
}

TEST(ZandrelOptionScope, ExceptLeavesOutTheExcludedAndTheIgnoringFamilies) {
    struct Case {
        const char* name;
        ZandrelOptionScope<Generate> scope;
        std::vector<Generate> families;
        std::vector<Generate> ignoredBy;
    };
    const std::vector<Case> cases{
        {"nothing left out",
         except<Generate>(),
         {Generate::aceStepTurbo, Generate::aceStepSFT, Generate::aceStepBase, Generate::miniMaxMusic3,
          Generate::yue2, Generate::ondrava2},
         {}},
        {"one excluded, one ignoring",
         except({Generate::yue2}, {Generate::ondrava2}),
         {Generate::aceStepTurbo, Generate::aceStepSFT, Generate::aceStepBase, Generate::miniMaxMusic3},
         {Generate::ondrava2}},
        {"every case excluded",
         except({Generate::ondrava2, Generate::yue2, Generate::miniMaxMusic3, Generate::aceStepBase,
                 Generate::aceStepSFT, Generate::aceStepTurbo}),
         {},
         {}},
        {"excluded and ignoring ignores",
         except({Generate::yue2, Generate::aceStepBase}, {Generate::yue2}),
         {Generate::aceStepTurbo, Generate::aceStepSFT, Generate::miniMaxMusic3, Generate::ondrava2},
         {Generate::yue2}},
        {"ignoring list kept as given",
         except<Generate>({}, {Generate::yue2, Generate::aceStepTurbo, Generate::yue2}),
         {Generate::aceStepSFT, Generate::aceStepBase, Generate::miniMaxMusic3, Generate::ondrava2},
         {Generate::yue2, Generate::aceStepTurbo, Generate::yue2}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.scope.families, entry.families);
        EXPECT_EQ(entry.scope.ignoredBy, entry.ignoredBy);
    }
}

TEST(ZandrelCapabilityOption, ScopedWithAScopeStoresItsFamiliesNormalisedAndTheRulesInOrder) {
    struct Case {
        const char* name;
        ZandrelOptionScope<Generate> scope;
        std::optional<Strings> families;
        Strings ignoredBy;
    };
    const std::vector<Case> cases{
        {"except yue2, ignored by the realtime family",
         except({Generate::yue2}, {Generate::ondrava2}),
         Strings{"ace-step-turbo", "ace-step-sft", "ace-step-base", "minimax-music3"},
         {"magenta-rt2"}},
        {"every case excluded is present and empty",
         except({Generate::aceStepTurbo, Generate::aceStepSFT, Generate::aceStepBase, Generate::miniMaxMusic3,
                 Generate::yue2, Generate::ondrava2}),
         Strings{},
         {}},
        {"reverse order and repeats",
         {.families = {Generate::yue2, Generate::aceStepBase, Generate::yue2},
          .ignoredBy = {Generate::ondrava2, Generate::aceStepTurbo, Generate::ondrava2}},
         Strings{"ace-step-base", "yue2"},
         {"ace-step-turbo", "magenta-rt2"}},
    };
    const ZandrelCapabilityOption option = plainOption();
    ASSERT_FALSE(option.families);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ZandrelCapabilityOption scoped = option.scoped(entry.scope, rangeRule(Generate::yue2, 240),
                                                             rangeRule(Generate::aceStepTurbo, 120));
        EXPECT_EQ(scoped.families, entry.families);
        EXPECT_EQ(scoped.ignoredBy, entry.ignoredBy);
        ASSERT_EQ(scoped.familyRules.size(), 2u);
        EXPECT_EQ(scoped.familyRules[0].family, "yue2");
        EXPECT_EQ(scoped.familyRules[1].family, "ace-step-turbo");
        EXPECT_EQ(scoped.with(option.families, {}, {}), option) << "no other field may change";
    }
    EXPECT_EQ(option.scoped(except<Generate>()).familyRules, Rules{});
}

TEST(ZandrelCapabilityOption, ScopedWithRulesOnlyKeepsWhereTheOptionTakesEffect) {
    const ZandrelCapabilityOption scopedOnce =
        plainOption().scoped(except({Generate::yue2}, {Generate::ondrava2}), rangeRule(Generate::yue2, 240));

    const ZandrelCapabilityOption rescoped = scopedOnce.scoped(rangeRule(Generate::aceStepBase, 60));
    EXPECT_EQ(rescoped.families, scopedOnce.families);
    EXPECT_EQ(rescoped.ignoredBy, scopedOnce.ignoredBy);
    EXPECT_EQ(rescoped.familyRules, Rules{rangeRule(Generate::aceStepBase, 60).rule});

    const ZandrelCapabilityOption cleared = scopedOnce.scoped();
    EXPECT_EQ(cleared.families, scopedOnce.families);
    EXPECT_EQ(cleared.ignoredBy, scopedOnce.ignoredBy);
    EXPECT_EQ(cleared.familyRules, Rules{});

    const ZandrelCapabilityOption unscoped = plainOption().scoped(rangeRule(Generate::yue2, 240));
    EXPECT_EQ(unscoped.families, std::nullopt) << "every family stays every family";
    EXPECT_EQ(unscoped.familyRules.size(), 1u);
}

TEST(ZandrelCapabilityOption, OnlyDefaultForAddsDefaultOnlyRulesAfterTheGivenOnes) {
    const ZandrelCapabilityOption withDefault = plainOption();
    ZandrelCapabilityOption withoutDefault = plainOption();
    withoutDefault.defaultValue.reset();
    const auto defaultOnly = [](const char* family, Strings values) {
        return ZandrelOptionFamilyRule{.family = family,
                                       .values = std::move(values),
                                       .severity = ZandrelOptionViolation::Severity::error};
    };

    const ZandrelCapabilityOption scoped =
        withDefault.scoped(ZandrelOptionScope<Serve>{.families = {Serve::miniMaxMusic3, Serve::aceStep}},
                           {Serve::miniMaxMusic3}, ZandrelOptionRule<Serve>{Serve::aceStep, {.maxCount = 1}});
    EXPECT_EQ(scoped.families, (Strings{"ace-step", "minimax-music3"}));
    EXPECT_EQ(scoped.ignoredBy, Strings{});
    EXPECT_EQ(scoped.familyRules,
              (Rules{{.family = "ace-step", .maxCount = 1}, defaultOnly("minimax-music3", {"30"})}));

    const ZandrelCapabilityOption noDefault =
        withoutDefault.scoped(except({Generate::yue2}), {Generate::ondrava2, Generate::aceStepSFT});
    EXPECT_EQ(noDefault.familyRules,
              (Rules{defaultOnly("magenta-rt2", {}), defaultOnly("ace-step-sft", {})}));
    EXPECT_EQ(noDefault.families,
              (Strings{"ace-step-turbo", "ace-step-sft", "ace-step-base", "minimax-music3", "magenta-rt2"}));
}

TEST(ZandrelCapabilityCatalog, SharedRunOptionsAreExpertRunSwitchesBuiltOnce) {
    struct Case {
        const ZandrelCapabilityOption& option;
        const char* flag;
        const char* label;
    };
    const std::vector<Case> cases{
        {ZandrelCapabilityCatalog::receiptOption(), "--receipt", "Result receipt"},
        {ZandrelCapabilityCatalog::progressJSONOption(), "--progress-json", "Progress JSON"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.flag);
        const ZandrelCapabilityOption expected{
            .flag = entry.flag,
            .label = entry.label,
            .kind = ZandrelCapabilityValueKind::boolean,
            .group = ZandrelCapabilityOptionGroup::run,
            .tier = ZandrelCapabilityOptionTier::expert,
        };
        EXPECT_EQ(entry.option, expected);
        // Entries present their options with their own output flag; the option's group and tier stay.
        EXPECT_EQ(entry.option.withPresentation(entry.flag), expected);
        EXPECT_EQ(entry.option.withPresentation(std::nullopt), expected);
    }
    EXPECT_EQ(&ZandrelCapabilityCatalog::receiptOption(), &ZandrelCapabilityCatalog::receiptOption());
    EXPECT_EQ(&ZandrelCapabilityCatalog::progressJSONOption(),
              &ZandrelCapabilityCatalog::progressJSONOption());
}

}  // namespace
}  // namespace zandrel
