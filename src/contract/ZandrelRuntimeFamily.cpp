#include "contract/ZandrelRuntimeFamily.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelRuntimeFamily::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["title"] = title;
    object["models"] = contract_json::stringsJson(models);
    if (!selectors.empty()) {
        object["selectors"] = contract_json::recordsJson(selectors);
    }
    if (modelFlag) {
        object["model_flag"] = *modelFlag;
    }
    if (localCheckpointOnly) {
        object["local_checkpoint_only"] = true;
    }
    return object;
}

ZandrelRuntimeFamily ZandrelRuntimeFamily::fromJson(const nlohmann::json& object, std::string_view path) {
    return {
        .id = json::requireString(object, "id", path),
        .title = json::requireString(object, "title", path),
        .models = contract_json::requireStrings(object, "models", path),
        .selectors = contract_json::recordsOrEmpty<ZandrelFlagCondition>(object, "selectors", path),
        .modelFlag = json::optionalString(object, "model_flag", path),
        .localCheckpointOnly = contract_json::boolOrFalse(object, "local_checkpoint_only", path),
    };
}

}  // namespace zandrel
