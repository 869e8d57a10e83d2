#include <algorithm>
#include <cstddef>

#include "contract/ContractNumber.hpp"
#include "contract/ContractText.hpp"
#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

using Violation = ZandrelOptionViolation;
using Severity = ZandrelOptionViolation::Severity;
using Strings = std::vector<std::string>;

using contract_text::contains;
using contract_text::joined;

// "a, b or c": no comma before the conjunction.
std::string wordList(const Strings& words, std::string_view conjunction) {
    if (words.size() < 2) {
        return words.empty() ? std::string() : words.front();
    }
    const Strings leading(words.begin(), words.end() - 1);
    return joined(leading, ", ") + " " + std::string(conjunction) + " " + words.back();
}

std::string describe(const ZandrelCapabilityRange& range) {
    using Capability = ZandrelCommandCapability;
    if (!range.min && !range.max) {
        return "a number";
    }
    if (!range.min) {
        return "a value of at most " + Capability::format(*range.max);
    }
    if (!range.max) {
        return "a value of at least " + Capability::format(*range.min);
    }
    if (*range.min == *range.max) {
        return Capability::format(*range.min);
    }
    return "a value from " + Capability::format(*range.min) + " to " + Capability::format(*range.max);
}

bool isNumeric(const ZandrelCapabilityOption& option) {
    return option.kind == ZandrelCapabilityValueKind::integer ||
           option.kind == ZandrelCapabilityValueKind::number;
}

// A condition as the user would write it: the flag, and its values when it tests them.
std::string conditionText(const ZandrelFlagCondition& condition) {
    if (condition.values && !condition.values->empty()) {
        return condition.flag + " " + joined(*condition.values, "|");
    }
    return condition.flag;
}

// A value with a list separator is omitted when it holds only separators and white space.
bool isOmittedText(const std::string& value, const std::optional<std::string>& separator) {
    if (!separator || separator->empty()) {
        return separator ? trimmed(value).empty() : value.empty();
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = value.find(*separator, start);
        if (!trimmed(std::string_view(value).substr(start, end - start)).empty()) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + separator->size();
    }
}

// The option checks of one command line under one family.
class OptionChecker {
public:
    OptionChecker(const ZandrelCommandCapability& capability, const ZandrelCapabilityRouting& routing,
                  const ZandrelRuntimeFamily& family, const ZandrelCommandInvocation& invocation,
                  const ZandrelCommandCapability::Identify& identify)
        : capability_(capability),
          routing_(routing),
          family_(family),
          invocation_(invocation),
          identify_(identify),
          familyId_(family.id) {}

    std::vector<Violation> check(const ZandrelCapabilityOption& option) const {
        const ZandrelOptionFamilyRule* rule = familyRule(option);
        const auto entry = invocation_.values.find(option.flag);
        if (entry == invocation_.values.end()) {
            if (rule != nullptr && rule->required) {
                return {{.flag = option.flag,
                         .kind = Violation::MissingRequired{},
                         .severity = Severity::error,
                         .message = family_.title + " requires " + option.flag + "."}};
            }
            return {};
        }
        const Strings& values = entry->second;

        if (const auto excluded = ignoredModel(option.flag)) {
            return {{.flag = option.flag,
                     .kind = Violation::ValueNotAllowed{family_.models},
                     .severity = Severity::warning,
                     .message = option.flag + " " + invocation_.value(option.flag).value_or("") +
                                " has no effect: " + joined(capability_.command, " ") + " runs " +
                                family_.title + ". " + excluded->reason}};
        }
        if (routing_.selectorsOverrideModel && contains(routing_.modelFlags, option.flag)) {
            return overriddenModel(option.flag);
        }

        const bool taken = !option.families || contains(*option.families, family_.id);
        const bool ignored = contains(option.ignoredBy, family_.id);
        if (taken || ignored) {
            for (const auto& condition : option.overriddenBy) {
                if (cancels(condition)) {
                    return overridden(option, values, condition);
                }
            }
            if (taken) {
                return rule != nullptr ? ruleViolations(option, values, *rule) : std::vector<Violation>{};
            }
        }
        return {unsupportedViolation(option, values, rule, ignored)};
    }

private:
    // The first rule for the family whose conditions all hold.
    const ZandrelOptionFamilyRule* familyRule(const ZandrelCapabilityOption& option) const {
        const auto found =
            std::ranges::find_if(option.familyRules, [this](const ZandrelOptionFamilyRule& rule) {
                return rule.family == family_.id &&
                       std::ranges::all_of(rule.when, [this](const ZandrelFlagCondition& condition) {
                           return capability_.holds(condition, invocation_, familyId_);
                       });
            });
        return found == option.familyRules.end() ? nullptr : &*found;
    }

    std::string canonicalId(const std::string& model) const {
        const auto identification = identify_ ? identify_(model) : std::nullopt;
        if (identification && identification->kind == ZandrelModelIdentification::Kind::managedModel) {
            return identification->id;
        }
        return model;
    }

    std::optional<ZandrelExcludedModel> ignoredModel(const std::string& flag) const {
        Strings modelFlags;
        for (const auto& family : routing_.families) {
            if (family.modelFlag) {
                modelFlags.push_back(*family.modelFlag);
            }
        }
        modelFlags.insert(modelFlags.end(), routing_.modelFlags.begin(), routing_.modelFlags.end());
        if (!contains(modelFlags, flag)) {
            return std::nullopt;
        }
        const auto model = invocation_.value(flag);
        if (!model || model->empty()) {
            return std::nullopt;
        }
        auto excluded = routing_.excludedModel(canonicalId(*model));
        if (!excluded || excluded->severity != Severity::warning) {
            return std::nullopt;
        }
        return excluded;
    }

    // Only the flag that actually named the model is reported; one given an empty value did not.
    std::vector<Violation> overriddenModel(const std::string& flag) const {
        std::optional<std::string> model;
        for (const auto& modelFlag : routing_.modelFlags) {
            const auto value = invocation_.value(modelFlag);
            if (value && !value->empty()) {
                model = value;
                break;
            }
        }
        if (model != invocation_.value(flag) || !model) {
            return {};
        }
        const std::string id = canonicalId(*model);
        const bool listedElsewhere = std::ranges::any_of(
            routing_.families,
            [&id](const ZandrelRuntimeFamily& family) { return contains(family.models, id); });
        if (contains(family_.models, id) || !listedElsewhere) {
            return {};
        }
        return {{.flag = flag,
                 .kind = Violation::ValueNotAllowed{family_.models},
                 .severity = Severity::warning,
                 .message = flag + " " + *model + " has no effect: the other options select " +
                            family_.title + "."}};
    }

    // A condition on an option that this family neither takes nor ignores cannot be what the user meant.
    bool cancels(const ZandrelFlagCondition& condition) const {
        const auto other =
            std::ranges::find(capability_.options, condition.flag, &ZandrelCapabilityOption::flag);
        if (other != capability_.options.end() && other->families &&
            !contains(*other->families, family_.id) && !contains(other->ignoredBy, family_.id)) {
            return false;
        }
        return capability_.holds(condition, invocation_, familyId_);
    }

    static std::vector<Violation> overridden(const ZandrelCapabilityOption& option, const Strings& values,
                                             const ZandrelFlagCondition& condition) {
        const auto differs = [&option](const std::string& value) {
            if (!option.defaultValue) {
                return true;
            }
            if (isNumeric(option)) {
                const auto number = contractNumber(value);
                const auto defaultNumber = contractNumber(*option.defaultValue);
                if (number && defaultNumber) {
                    return *number != *defaultNumber;
                }
            }
            return option.choice(value) != *option.defaultValue;
        };
        const auto value = std::ranges::find_if(values, differs);
        if (value == values.end()) {
            return {};
        }
        const std::string suffix = option.defaultValue ? "; it runs " + *option.defaultValue : "";
        return {{.flag = option.flag,
                 .kind = Violation::Unsupported{},
                 .severity = Severity::warning,
                 .message = option.flag + " " + *value + " has no effect with " + conditionText(condition) +
                            suffix + "."}};
    }

    // At most one violation of each kind: the first offending value stands for the others.
    std::vector<Violation> ruleViolations(const ZandrelCapabilityOption& option, const Strings& values,
                                          const ZandrelOptionFamilyRule& rule) const {
        const Strings tested = option.kind == ZandrelCapabilityValueKind::boolean ? Strings{"true"} : values;
        const std::string phrase =
            (rule.severity == Severity::warning ? "has no effect with " : "is not supported by ") +
            family_.title;
        const auto violation = [&](Violation::Kind kind, std::string message) {
            return Violation{.flag = option.flag,
                             .kind = std::move(kind),
                             .severity = rule.severity,
                             .message = std::move(message)};
        };
        std::vector<Violation> found;

        if (rule.values && !tested.empty()) {
            const auto value = std::ranges::find_if(
                tested, [&](const std::string& candidate) { return !option.reads(candidate, *rule.values); });
            if (value != tested.end()) {
                const Strings& allowed = *rule.values;
                const std::string start = option.flag + " " + *value + " " + phrase;
                found.push_back(violation(Violation::ValueNotAllowed{allowed},
                                          allowed.size() == 1
                                              ? start + "; it runs " + allowed.front() + ". Remove " +
                                                    option.flag + " or pass " + allowed.front() + "."
                                              : start + "; use " + wordList(allowed, "or") + "."));
            }
        }
        if (rule.range) {
            const ZandrelCapabilityRange& range = *rule.range;
            const auto value = std::ranges::find_if(tested, [&range](const std::string& candidate) {
                const auto number = contractNumber(candidate);
                return number && ((range.min && *number < *range.min) || (range.max && *number > *range.max));
            });
            if (value != tested.end()) {
                found.push_back(
                    violation(Violation::OutOfRange{range},
                              option.flag + " " + *value + " " + phrase + "; use " + describe(range) + "."));
            }
        }
        if (rule.maxCount && *rule.maxCount < static_cast<std::int64_t>(tested.size())) {
            const std::int64_t most = *rule.maxCount;
            found.push_back(violation(Violation::TooMany{most},
                                      family_.title + " takes " + option.flag + " at most " +
                                          std::to_string(most) + (most == 1 ? " time" : " times") + "; got " +
                                          std::to_string(tested.size()) + "."));
        }
        return found;
    }

    Violation unsupportedViolation(const ZandrelCapabilityOption& option, const Strings& values,
                                   const ZandrelOptionFamilyRule* rule, bool ignoredByFamily) const {
        Strings usedBy;
        if (option.families) {
            for (const auto& id : *option.families) {
                if (const auto family = routing_.family(id)) {
                    usedBy.push_back(family->title);
                }
            }
        }
        const bool ruleBroken = rule != nullptr && !ruleViolations(option, values, *rule).empty();
        const bool ignored = (ignoredByFamily && !ruleBroken) || option.readsAsOmitted(values);
        const std::string applies = usedBy.empty() ? "" : " It applies to " + wordList(usedBy, "and") + ".";
        if (ignored) {
            return {.flag = option.flag,
                    .kind = Violation::Unsupported{usedBy},
                    .severity = Severity::warning,
                    .message = option.flag + " has no effect with " + family_.title + "." + applies};
        }
        std::string conditions;
        if (rule != nullptr) {
            Strings phrases;
            for (const auto& condition : rule->when) {
                if (condition.absent) {
                    phrases.push_back(" without " + condition.flag);
                } else if (!condition.minimum) {
                    phrases.push_back(" with " + conditionText(condition));
                } else {
                    phrases.push_back(" with " + condition.flag + " " +
                                      ZandrelCommandCapability::format(*condition.minimum) + " or more");
                }
            }
            conditions = joined(phrases, " and");
        }
        return {
            .flag = option.flag,
            .kind = Violation::Unsupported{usedBy},
            .severity = Severity::error,
            .message = option.flag + " is not supported by " + family_.title + conditions + "." + applies};
    }

    const ZandrelCommandCapability& capability_;
    const ZandrelCapabilityRouting& routing_;
    const ZandrelRuntimeFamily& family_;
    const ZandrelCommandInvocation& invocation_;
    const ZandrelCommandCapability::Identify& identify_;
    const std::optional<std::string> familyId_;
};

}  // namespace

bool ZandrelCapabilityOption::readsAsOmitted(const std::vector<std::string>& values) const {
    if (kind == ZandrelCapabilityValueKind::string &&
        std::ranges::all_of(
            values, [this](const std::string& value) { return isOmittedText(value, listSeparator); })) {
        return true;
    }
    return blankReadsAsOmitted && isBlank(values);
}

std::vector<ZandrelOptionViolation> ZandrelCommandCapability::violations(
    const ZandrelCommandInvocation& invocation, std::string_view family, const Identify& identify) const {
    if (!routing) {
        return {};
    }
    const auto runtime = routing->family(family);
    const bool lists = std::ranges::any_of(
        routing->listingFlags, [&invocation](const std::string& flag) { return invocation.contains(flag); });
    if (!runtime || lists) {
        return {};
    }
    const OptionChecker checker(*this, *routing, *runtime, invocation, identify);
    std::vector<ZandrelOptionViolation> found;
    for (const auto& option : options) {
        auto checked = checker.check(option);
        found.insert(found.end(), std::make_move_iterator(checked.begin()),
                     std::make_move_iterator(checked.end()));
    }
    return found;
}

}  // namespace zandrel
