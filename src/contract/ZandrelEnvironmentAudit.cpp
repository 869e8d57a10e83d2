#include "contract/ZandrelEnvironmentAudit.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelEnvironmentOverride::toJson() const {
    return {
        {"name", name},   {"value", value},       {"category", toString(category)},
        {"owner", owner}, {"isSecret", isSecret},
    };
}

ZandrelEnvironmentOverride ZandrelEnvironmentOverride::fromJson(const nlohmann::json& value,
                                                                std::string_view path) {
    return {
        .name = json::requireString(value, "name", path),
        .value = json::requireString(value, "value", path),
        .category = contract_json::requireRawValue<ZandrelEnvironmentCategory>(value, "category", path),
        .owner = json::requireString(value, "owner", path),
        .isSecret = json::requireBool(value, "isSecret", path),
    };
}

nlohmann::ordered_json ZandrelEnvironmentUnknownVariable::toJson() const {
    return {{"name", name}, {"suggestion", suggestion}};
}

ZandrelEnvironmentUnknownVariable ZandrelEnvironmentUnknownVariable::fromJson(const nlohmann::json& value,
                                                                              std::string_view path) {
    return {
        .name = json::requireString(value, "name", path),
        .suggestion = json::requireString(value, "suggestion", path),
    };
}

nlohmann::ordered_json ZandrelEnvironmentInvalidValue::toJson() const {
    return {{"name", name}, {"value", value}, {"expected", expected}};
}

ZandrelEnvironmentInvalidValue ZandrelEnvironmentInvalidValue::fromJson(const nlohmann::json& value,
                                                                        std::string_view path) {
    return {
        .name = json::requireString(value, "name", path),
        .value = json::requireString(value, "value", path),
        .expected = json::requireString(value, "expected", path),
    };
}

std::vector<std::string> ZandrelEnvironmentAudit::warnings() const {
    std::vector<std::string> texts;
    texts.reserve(unknownVariables.size() + invalidValues.size());
    for (const ZandrelEnvironmentUnknownVariable& unknown : unknownVariables) {
        texts.push_back("Unknown environment variable " + unknown.name + " (did you mean " +
                        unknown.suggestion + "?).");
    }
    for (const ZandrelEnvironmentInvalidValue& invalid : invalidValues) {
        texts.push_back("Invalid value '" + invalid.value + "' for " + invalid.name + ": " +
                        invalid.expected + ".");
    }
    return texts;
}

nlohmann::ordered_json ZandrelEnvironmentAudit::toJson() const {
    return {
        {"activeOverrides", contract_json::recordsJson(activeOverrides)},
        {"unknownVariables", contract_json::recordsJson(unknownVariables)},
        {"invalidValues", contract_json::recordsJson(invalidValues)},
    };
}

ZandrelEnvironmentAudit ZandrelEnvironmentAudit::fromJson(const nlohmann::json& value,
                                                          std::string_view path) {
    return {
        .activeOverrides =
            contract_json::requireRecords<ZandrelEnvironmentOverride>(value, "activeOverrides", path),
        .unknownVariables =
            contract_json::requireRecords<ZandrelEnvironmentUnknownVariable>(value, "unknownVariables", path),
        .invalidValues =
            contract_json::requireRecords<ZandrelEnvironmentInvalidValue>(value, "invalidValues", path),
    };
}

}  // namespace zandrel
