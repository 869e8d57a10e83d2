#include "contract/ZandrelExcludedModel.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

std::vector<ZandrelExcludedModel> ZandrelExcludedModel::models(const std::vector<std::string>& ids,
                                                               const std::string& reason,
                                                               ZandrelOptionViolation::Severity severity) {
    std::vector<ZandrelExcludedModel> excluded;
    excluded.reserve(ids.size());
    for (const auto& id : ids) {
        excluded.push_back({.id = id, .reason = reason, .severity = severity});
    }
    return excluded;
}

nlohmann::ordered_json ZandrelExcludedModel::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["reason"] = reason;
    if (severity != ZandrelOptionViolation::Severity::error) {
        object["severity"] = toString(severity);
    }
    return object;
}

ZandrelExcludedModel ZandrelExcludedModel::fromJson(const nlohmann::json& object, std::string_view path) {
    return {
        .id = json::requireString(object, "id", path),
        .reason = json::requireString(object, "reason", path),
        .severity =
            contract_json::optionalRawValue<ZandrelOptionViolation::Severity>(object, "severity", path)
                .value_or(ZandrelOptionViolation::Severity::error),
    };
}

}  // namespace zandrel
