#include "contract/ZandrelOptionFamilyRule.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelOptionFamilyRule::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["family"] = family;
    if (values) {
        object["values"] = contract_json::stringsJson(*values);
    }
    if (defaultValue) {
        object["default_value"] = *defaultValue;
    }
    if (range) {
        object["range"] = range->toJson();
    }
    if (required) {
        object["required"] = true;
    }
    if (maxCount) {
        object["max_count"] = *maxCount;
    }
    if (severity != ZandrelOptionViolation::Severity::error) {
        object["severity"] = toString(severity);
    }
    if (!when.empty()) {
        object["when"] = contract_json::recordsJson(when);
    }
    return object;
}

ZandrelOptionFamilyRule ZandrelOptionFamilyRule::fromJson(const nlohmann::json& object,
                                                          std::string_view path) {
    return {
        .family = json::requireString(object, "family", path),
        .values = contract_json::optionalStrings(object, "values", path),
        .defaultValue = json::optionalString(object, "default_value", path),
        .range = contract_json::optionalRecord<ZandrelCapabilityRange>(object, "range", path),
        .required = contract_json::boolOrFalse(object, "required", path),
        .maxCount = json::optionalInt64(object, "max_count", path),
        .severity =
            contract_json::optionalRawValue<ZandrelOptionViolation::Severity>(object, "severity", path)
                .value_or(ZandrelOptionViolation::Severity::error),
        .when = contract_json::recordsOrEmpty<ZandrelFlagCondition>(object, "when", path),
    };
}

}  // namespace zandrel
