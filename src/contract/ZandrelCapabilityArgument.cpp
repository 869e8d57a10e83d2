#include "contract/ZandrelCapabilityArgument.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelCapabilityArgument::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = name;
    object["label"] = label;
    object["kind"] = toString(kind);
    object["required"] = required;
    object["repeatable"] = repeatable;
    return object;
}

ZandrelCapabilityArgument ZandrelCapabilityArgument::fromJson(const nlohmann::json& object,
                                                              std::string_view path) {
    return {
        .name = json::requireString(object, "name", path),
        .label = json::requireString(object, "label", path),
        .kind = contract_json::requireRawValue<ZandrelCapabilityValueKind>(object, "kind", path),
        .required = json::requireBool(object, "required", path),
        .repeatable = contract_json::boolOrFalse(object, "repeatable", path),
    };
}

}  // namespace zandrel
