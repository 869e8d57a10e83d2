#include <algorithm>

#include "contract/ZandrelCommandCapability.hpp"

namespace zandrel {

namespace {

// The family sees the rule's constraints as if they were the option's own.
ZandrelCapabilityOption scopedToRule(const ZandrelCapabilityOption& option,
                                     const ZandrelOptionFamilyRule* rule) {
    if (rule == nullptr) {
        return option.with(std::nullopt, {}, {});
    }
    ZandrelCapabilityOption scoped = option.with(std::nullopt, {}, {*rule});
    scoped.required = option.required || rule->required;
    if (option.kind == ZandrelCapabilityValueKind::choice && rule->values) {
        scoped.choices = *rule->values;
    }
    if (rule->defaultValue) {
        scoped.defaultValue = rule->defaultValue;
    } else if (rule->values && rule->values->size() == 1) {
        scoped.defaultValue = rule->values->front();
    }
    if (rule->range) {
        scoped.range = rule->range;
    }
    return scoped;
}

}  // namespace

std::vector<ZandrelCapabilityOption> ZandrelCommandCapability::optionsForFamily(
    const std::optional<std::string>& family) const {
    if (!family) {
        return options;
    }
    std::vector<ZandrelCapabilityOption> scoped;
    for (const auto& option : options) {
        if (option.families && std::ranges::find(*option.families, *family) == option.families->end()) {
            continue;
        }
        const auto rule = std::ranges::find(option.familyRules, *family, &ZandrelOptionFamilyRule::family);
        scoped.push_back(scopedToRule(option, rule == option.familyRules.end() ? nullptr : &*rule));
    }
    return scoped;
}

}  // namespace zandrel
