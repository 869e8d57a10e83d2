#include "contract/ZandrelCapabilityRouting.hpp"

#include <algorithm>

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

std::optional<ZandrelRuntimeFamily> ZandrelCapabilityRouting::family(std::string_view id) const {
    const auto found = std::ranges::find(families, id, &ZandrelRuntimeFamily::id);
    if (found == families.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<ZandrelExcludedModel> ZandrelCapabilityRouting::excludedModel(std::string_view id) const {
    const auto found = std::ranges::find(excludedModels, id, &ZandrelExcludedModel::id);
    if (found == excludedModels.end()) {
        return std::nullopt;
    }
    return *found;
}

bool ZandrelCapabilityRouting::routesBySelectors() const {
    return modelFlags.empty() || std::ranges::any_of(families, [](const ZandrelRuntimeFamily& entry) {
               return entry.modelFlag.has_value();
           });
}

std::set<std::string> ZandrelCapabilityRouting::routingFlags() const {
    std::set<std::string> flags(modelFlags.begin(), modelFlags.end());
    for (const auto& entry : families) {
        if (entry.modelFlag) {
            flags.insert(*entry.modelFlag);
        }
        for (const auto& selector : entry.selectors) {
            flags.insert(selector.flag);
        }
    }
    for (const auto& rule : defaultModels) {
        for (const auto& condition : rule.whenAny) {
            flags.insert(condition.flag);
        }
    }
    flags.insert(listingFlags.begin(), listingFlags.end());
    return flags;
}

nlohmann::ordered_json ZandrelCapabilityRouting::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["model_flags"] = contract_json::stringsJson(modelFlags);
    object["default_models"] = contract_json::recordsJson(defaultModels);
    object["families"] = contract_json::recordsJson(families);
    object["excluded_models"] = contract_json::recordsJson(excludedModels);
    if (!identifiedModels.empty()) {
        object["identified_models"] = contract_json::stringsJson(identifiedModels);
    }
    if (selectorsOverrideModel) {
        object["selectors_override_model"] = true;
    }
    if (routedByCommand) {
        object["routed_by_command"] = true;
    }
    if (!listingFlags.empty()) {
        object["listing_flags"] = contract_json::stringsJson(listingFlags);
    }
    return object;
}

ZandrelCapabilityRouting ZandrelCapabilityRouting::fromJson(const nlohmann::json& object,
                                                            std::string_view path) {
    return {
        .modelFlags = contract_json::requireStrings(object, "model_flags", path),
        .defaultModels =
            contract_json::requireRecords<ZandrelDefaultModelRule>(object, "default_models", path),
        .families = contract_json::requireRecords<ZandrelRuntimeFamily>(object, "families", path),
        .excludedModels =
            contract_json::requireRecords<ZandrelExcludedModel>(object, "excluded_models", path),
        .identifiedModels = contract_json::stringsOrEmpty(object, "identified_models", path),
        .selectorsOverrideModel = contract_json::boolOrFalse(object, "selectors_override_model", path),
        .routedByCommand = contract_json::boolOrFalse(object, "routed_by_command", path),
        .listingFlags = contract_json::stringsOrEmpty(object, "listing_flags", path),
    };
}

}  // namespace zandrel
