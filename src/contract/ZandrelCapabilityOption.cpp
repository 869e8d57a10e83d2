#include "contract/ZandrelCapabilityOption.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "contract/ContractJson.hpp"
#include "contract/ContractNumber.hpp"
#include "contract/ZandrelCapabilityOptionGroup.hpp"
#include "platform/JsonRead.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

template <std::size_t Count>
bool isOneOf(const std::string& flag, const std::array<std::string_view, Count>& flags) {
    return std::ranges::find(flags, flag) != flags.end();
}

constexpr std::array<std::string_view, 4> outputFlags{"--output", "--json-output", "--mask-output-dir",
                                                      "--structured-prompt-output"};
constexpr std::array<std::string_view, 7> promptFlags{
    "--prompt", "--text", "--query", "--system", "--system-prompt", "--negative-prompt", "--lyrics"};
constexpr std::array<std::string_view, 5> modelFlags{"--model", "--model-root", "--lora", "--lora-scale",
                                                     "--adapter"};
constexpr std::array<std::string_view, 9> samplingFlags{"--seed",        "--steps", "--cfg",
                                                        "--temperature", "--top-p", "--top-k",
                                                        "--max-tokens",  "--width", "--height"};

// Only the primary flag decides: an alias that happens to read like a prompt or output flag must not
// move an option to another group.
const char* presentationGroup(const ZandrelCapabilityOption& option,
                              const std::optional<std::string>& outputFlag) {
    if ((outputFlag && *outputFlag == option.flag) || isOneOf(option.flag, outputFlags)) {
        return ZandrelCapabilityOptionGroup::output;
    }
    if (isOneOf(option.flag, promptFlags)) {
        return ZandrelCapabilityOptionGroup::prompt;
    }
    if (isOneOf(option.flag, modelFlags)) {
        return ZandrelCapabilityOptionGroup::modelAndAdapters;
    }
    if (option.kind == ZandrelCapabilityValueKind::file ||
        option.kind == ZandrelCapabilityValueKind::directory) {
        return ZandrelCapabilityOptionGroup::inputs;
    }
    if (isOneOf(option.flag, samplingFlags)) {
        return ZandrelCapabilityOptionGroup::sampling;
    }
    return ZandrelCapabilityOptionGroup::run;
}

bool anyEqualsNumber(const std::vector<std::string>& texts, double number) {
    return std::ranges::any_of(texts, [number](const std::string& text) {
        const auto value = contractNumber(text);
        return value && *value == number;
    });
}

}  // namespace

std::vector<std::string> ZandrelCapabilityOption::spellings() const {
    std::vector<std::string> all{flag};
    all.insert(all.end(), aliases.begin(), aliases.end());
    return all;
}

ZandrelCapabilityOption ZandrelCapabilityOption::withPresentation(
    const std::optional<std::string>& outputFlag) const {
    ZandrelCapabilityOption presented = *this;
    if (!presented.group) {
        presented.group = presentationGroup(*this, outputFlag);
    }
    if (!presented.tier) {
        // "expert" is a judgement about the option, so only a catalog entry may set it.
        presented.tier =
            required ? ZandrelCapabilityOptionTier::essential : ZandrelCapabilityOptionTier::standard;
    }
    return presented;
}

ZandrelCapabilityOption ZandrelCapabilityOption::with(std::optional<std::vector<std::string>> families,
                                                      std::vector<std::string> ignoredBy,
                                                      std::vector<ZandrelOptionFamilyRule> rules) const {
    ZandrelCapabilityOption scoped = *this;
    scoped.families = std::move(families);
    scoped.ignoredBy = std::move(ignoredBy);
    scoped.familyRules = std::move(rules);
    return scoped;
}

ZandrelCapabilityOption ZandrelCapabilityOption::scoped() const {
    return with(families, ignoredBy, {});
}

ZandrelOptionFamilyRule ZandrelCapabilityOption::defaultOnlyRule(std::string family) const {
    return {
        .family = std::move(family),
        .values = defaultValue ? std::vector<std::string>{*defaultValue} : std::vector<std::string>{},
        .severity = ZandrelOptionViolation::Severity::error,
    };
}

std::string ZandrelCapabilityOption::choice(std::string_view typed) const {
    if (!choiceSpellings) {
        return std::string(typed);
    }
    const ZandrelChoiceSpellings& accepted = *choiceSpellings;
    if (accepted.numeric) {
        // A number never reaches the aliases or the text comparison: "2.0" is the number 2, not a word.
        if (const auto number = contractNumber(typed)) {
            const auto match = std::ranges::find_if(choices, [&](const std::string& candidate) {
                const auto value = contractNumber(candidate);
                return value && *value == *number;
            });
            return match != choices.end() ? *match : std::string(typed);
        }
    }
    const std::string key = accepted.ignoresCase ? lowercased(trimmed(typed)) : std::string(typed);
    if (const auto alias = accepted.aliases.find(key); alias != accepted.aliases.end()) {
        return alias->second;
    }
    for (const auto& candidate : choices) {
        if ((accepted.ignoresCase ? lowercased(candidate) : candidate) == key) {
            return candidate;
        }
    }
    return std::string(typed);
}

bool ZandrelCapabilityOption::reads(std::string_view typed, const std::vector<std::string>& values) const {
    if (kind == ZandrelCapabilityValueKind::integer || kind == ZandrelCapabilityValueKind::number) {
        if (const auto number = contractNumber(typed)) {
            return anyEqualsNumber(values, *number);
        }
    }
    return std::ranges::find(values, choice(typed)) != values.end();
}

nlohmann::ordered_json ZandrelCapabilityOption::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["flag"] = flag;
    if (!aliases.empty()) {
        object["aliases"] = contract_json::stringsJson(aliases);
    }
    object["label"] = label;
    object["kind"] = toString(kind);
    object["required"] = required;
    object["repeatable"] = repeatable;
    object["choices"] = contract_json::stringsJson(choices);
    if (defaultValue) {
        object["default_value"] = *defaultValue;
    }
    if (group) {
        object["group"] = *group;
    }
    if (tier) {
        object["tier"] = toString(*tier);
    }
    if (range) {
        object["range"] = range->toJson();
    }
    if (dependsOn) {
        object["depends_on"] = *dependsOn;
    }
    if (families) {
        object["families"] = contract_json::stringsJson(*families);
    }
    if (!ignoredBy.empty()) {
        object["ignored_by"] = contract_json::stringsJson(ignoredBy);
    }
    if (!familyRules.empty()) {
        object["family_rules"] = contract_json::recordsJson(familyRules);
    }
    if (choiceSpellings) {
        object["choice_spellings"] = choiceSpellings->toJson();
    }
    if (blankReadsAsOmitted) {
        object["blank_reads_as_omitted"] = true;
    }
    if (listSeparator) {
        object["list_separator"] = *listSeparator;
    }
    if (!overriddenBy.empty()) {
        object["overridden_by"] = contract_json::recordsJson(overriddenBy);
    }
    return object;
}

ZandrelCapabilityOption ZandrelCapabilityOption::fromJson(const nlohmann::json& object,
                                                          std::string_view path) {
    return {
        .flag = json::requireString(object, "flag", path),
        .aliases = contract_json::stringsOrEmpty(object, "aliases", path),
        .label = json::requireString(object, "label", path),
        .kind = contract_json::requireRawValue<ZandrelCapabilityValueKind>(object, "kind", path),
        .required = json::requireBool(object, "required", path),
        .repeatable = json::requireBool(object, "repeatable", path),
        .choices = contract_json::requireStrings(object, "choices", path),
        .defaultValue = json::optionalString(object, "default_value", path),
        .group = json::optionalString(object, "group", path),
        .tier = contract_json::optionalRawValue<ZandrelCapabilityOptionTier>(object, "tier", path),
        .range = contract_json::optionalRecord<ZandrelCapabilityRange>(object, "range", path),
        .dependsOn = json::optionalString(object, "depends_on", path),
        .families = contract_json::optionalStrings(object, "families", path),
        .ignoredBy = contract_json::stringsOrEmpty(object, "ignored_by", path),
        .familyRules = contract_json::recordsOrEmpty<ZandrelOptionFamilyRule>(object, "family_rules", path),
        .choiceSpellings =
            contract_json::optionalRecord<ZandrelChoiceSpellings>(object, "choice_spellings", path),
        .blankReadsAsOmitted = contract_json::boolOrFalse(object, "blank_reads_as_omitted", path),
        .listSeparator = json::optionalString(object, "list_separator", path),
        .overriddenBy = contract_json::recordsOrEmpty<ZandrelFlagCondition>(object, "overridden_by", path),
    };
}

}  // namespace zandrel
