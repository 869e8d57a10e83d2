#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "contract/ContractNumber.hpp"
#include "contract/ContractText.hpp"
#include "contract/ZandrelCapabilityOption.hpp"
#include "contract/ZandrelCommandCapability.hpp"
#include "contract/ZandrelCommandInvocation.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

const ZandrelCapabilityOption* declaredOption(const std::vector<ZandrelCapabilityOption>& options,
                                              const std::string& flag) {
    const auto found = std::ranges::find(options, flag, &ZandrelCapabilityOption::flag);
    return found == options.end() ? nullptr : &*found;
}

using contract_text::contains;

// A flag given only white space reads as not given for options that ask for it.
bool isPresent(const ZandrelCapabilityOption* option, const ZandrelCommandInvocation& invocation,
               const std::string& flag) {
    const auto entry = invocation.values.find(flag);
    if (entry == invocation.values.end()) {
        return false;
    }
    return option == nullptr || !option->blankReadsAsOmitted ||
           !ZandrelCapabilityOption::isBlank(entry->second);
}

// Only the first rule of the family counts, whatever its `when` conditions say: a default has to be
// known before any condition can be evaluated.
std::optional<std::string> defaultValue(const ZandrelCapabilityOption& option,
                                        const std::optional<std::string>& family) {
    if (family) {
        const auto rule = std::ranges::find(option.familyRules, *family, &ZandrelOptionFamilyRule::family);
        if (rule != option.familyRules.end() && rule->defaultValue) {
            return rule->defaultValue;
        }
    }
    return option.defaultValue;
}

}  // namespace

bool ZandrelCapabilityOption::isBlank(const std::vector<std::string>& values) {
    return std::ranges::all_of(values, [](const std::string& value) { return trimmed(value).empty(); });
}

bool ZandrelCommandCapability::holds(const ZandrelFlagCondition& condition,
                                     const ZandrelCommandInvocation& invocation,
                                     const std::optional<std::string>& family) const {
    const ZandrelCapabilityOption* option = declaredOption(options, condition.flag);
    const bool present = isPresent(option, invocation, condition.flag);
    if (condition.absent) {
        return !present;
    }
    if (!condition.testsValue()) {
        return present;
    }
    if (option != nullptr && option->kind == ZandrelCapabilityValueKind::boolean) {
        return condition.values && contains(*condition.values, present ? "true" : "false");
    }

    std::optional<std::string> value;
    if (present) {
        value = invocation.value(condition.flag);
    }
    if (!value && option != nullptr) {
        value = defaultValue(*option, family);
    }
    if (!value) {
        return false;
    }
    if (condition.minimum) {
        const auto number = contractNumber(*value);
        return number && *number >= *condition.minimum;
    }
    return option != nullptr ? option->reads(*value, *condition.values) : contains(*condition.values, *value);
}

bool ZandrelCommandCapability::selectorsHold(const ZandrelRuntimeFamily& family,
                                             const ZandrelCommandInvocation& invocation) const {
    const std::optional<std::string> ruleFamily = family.id;
    return std::ranges::all_of(family.selectors, [&](const ZandrelFlagCondition& selector) {
        return holds(selector, invocation, ruleFamily);
    });
}

std::vector<std::string> ZandrelCommandCapability::argumentsSatisfying(
    const ZandrelFlagCondition& condition) const {
    if (condition.absent) {
        return {};
    }
    const ZandrelCapabilityOption* option = declaredOption(options, condition.flag);
    const bool hasValues = condition.values && !condition.values->empty();
    if (option != nullptr && option->kind == ZandrelCapabilityValueKind::boolean) {
        if (hasValues && condition.values->front() == "false") {
            return {};
        }
        return {condition.flag};
    }
    std::string value = "value";
    if (hasValues) {
        value = condition.values->front();
    } else if (condition.minimum) {
        value = format(*condition.minimum);
    } else if (option != nullptr && option->defaultValue) {
        value = *option->defaultValue;
    } else if (option != nullptr && !option->choices.empty()) {
        value = option->choices.front();
    }
    return {condition.flag, value};
}

std::string ZandrelCommandCapability::format(double number) {
    // Doubles from 2^63 up do not fit the integer; the shortest text below is sound for them too.
    constexpr double integerLimit = 9223372036854775808.0;
    char buffer[32];
    std::to_chars_result result{};
    if (std::isfinite(number) && std::trunc(number) == number && number >= -integerLimit &&
        number < integerLimit) {
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number));
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
    }
    return {buffer, result.ptr};
}

}  // namespace zandrel
