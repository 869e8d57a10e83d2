#pragma once

#include <concepts>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/ZandrelCapabilityOptionTier.hpp"
#include "contract/ZandrelCapabilityRange.hpp"
#include "contract/ZandrelCapabilityValueKind.hpp"
#include "contract/ZandrelChoiceSpellings.hpp"
#include "contract/ZandrelFamilyID.hpp"
#include "contract/ZandrelFlagCondition.hpp"
#include "contract/ZandrelOptionFamilyRule.hpp"
#include "contract/ZandrelOptionRule.hpp"
#include "contract/ZandrelOptionScope.hpp"

namespace zandrel {

// One option of a command.
struct ZandrelCapabilityOption {
    // The primary spelling, a long flag such as "--prompt".
    std::string flag;
    std::vector<std::string> aliases;
    std::string label;
    ZandrelCapabilityValueKind kind = ZandrelCapabilityValueKind::string;
    bool required = false;
    bool repeatable = false;
    // The allowed values in their canonical spelling; empty when the value is free.
    std::vector<std::string> choices;
    std::optional<std::string> defaultValue;
    std::optional<std::string> group;
    std::optional<ZandrelCapabilityOptionTier> tier;
    std::optional<ZandrelCapabilityRange> range;
    // The flag of another option of the same command that this one needs.
    std::optional<std::string> dependsOn;
    // Absent means every family; present and empty means none.
    std::optional<std::vector<std::string>> families;
    std::vector<std::string> ignoredBy;
    std::vector<ZandrelOptionFamilyRule> familyRules;
    std::optional<ZandrelChoiceSpellings> choiceSpellings;
    bool blankReadsAsOmitted = false;
    // Separates several values given in one argument.
    std::optional<std::string> listSeparator;
    // Under any of these the option has no effect.
    std::vector<ZandrelFlagCondition> overriddenBy;

    // The primary flag first, then the aliases in order.
    std::vector<std::string> spellings() const;

    // A copy with the display group and tier filled in where they are absent; explicit ones stay.
    ZandrelCapabilityOption withPresentation(const std::optional<std::string>& outputFlag) const;

    // A copy scoped to families; all three fields are replaced, even by empty or absent ones.
    ZandrelCapabilityOption with(std::optional<std::vector<std::string>> families,
                                 std::vector<std::string> ignoredBy,
                                 std::vector<ZandrelOptionFamilyRule> rules) const;

    // The family-typed forms of `with`. Scope and rules must name the same family enumeration, so a
    // rule written for another command cannot slip in. Each replaces any family rules the option had.
    //
    // The given rules, in argument order; the option keeps where it takes effect and who ignores it.
    ZandrelCapabilityOption scoped() const;
    template <ZandrelFamilyID Family, std::same_as<ZandrelOptionRule<Family>>... Rules>
    ZandrelCapabilityOption scoped(const ZandrelOptionRule<Family>& first, const Rules&... rest) const {
        return with(families, ignoredBy, {first.rule, rest.rule...});
    }
    // The scope's families, present even when empty, and its ignoring families, both in declaration
    // order; then the given rules.
    template <ZandrelFamilyID Family, std::same_as<ZandrelOptionRule<Family>>... Rules>
    ZandrelCapabilityOption scoped(const ZandrelOptionScope<Family>& scope, const Rules&... rules) const {
        return with(familyIDsInDeclarationOrder(scope.families), familyIDsInDeclarationOrder(scope.ignoredBy),
                    std::vector<ZandrelOptionFamilyRule>{rules.rule...});
    }
    // As above, and each family of `onlyDefaultFor` runs only with the option's default value: the
    // given rules first, then one default-only rule per listed family, in list order.
    template <ZandrelFamilyID Family, std::same_as<ZandrelOptionRule<Family>>... Rules>
    ZandrelCapabilityOption scoped(const ZandrelOptionScope<Family>& scope,
                                   const std::vector<Family>& onlyDefaultFor, const Rules&... rules) const {
        std::vector<ZandrelOptionFamilyRule> all{rules.rule...};
        for (const Family family : onlyDefaultFor) {
            all.push_back(defaultOnlyRule(std::string(toString(family))));
        }
        return with(familyIDsInDeclarationOrder(scope.families), familyIDsInDeclarationOrder(scope.ignoredBy),
                    std::move(all));
    }

    // The canonical choice a typed value stands for, or the typed value unchanged when it stands for none.
    std::string choice(std::string_view typed) const;

    // Whether a typed value denotes one of `values` for this option; numeric options compare numbers.
    bool reads(std::string_view typed, const std::vector<std::string>& values) const;

    // Whether every value is empty once white space and line breaks are trimmed; true for no values.
    static bool isBlank(const std::vector<std::string>& values);
    // Whether the values given for this option count as not given at all.
    bool readsAsOmitted(const std::vector<std::string>& values) const;

    nlohmann::ordered_json toJson() const;
    static ZandrelCapabilityOption fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const ZandrelCapabilityOption&) const = default;

private:
    // Allows the default value alone; an option without a default then allows no value at all.
    ZandrelOptionFamilyRule defaultOnlyRule(std::string family) const;
};

}  // namespace zandrel
