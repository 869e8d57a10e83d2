#include "contract/ZandrelCapabilityOutput.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelCapabilityOutput::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = toString(kind);
    if (fileExtension) {
        object["file_extension"] = *fileExtension;
    }
    if (flag) {
        object["flag"] = *flag;
    }
    if (optional) {
        object["optional"] = true;
    }
    return object;
}

ZandrelCapabilityOutput ZandrelCapabilityOutput::fromJson(const nlohmann::json& object,
                                                          std::string_view path) {
    return {
        .kind = contract_json::requireRawValue<ZandrelCapabilityOutputKind>(object, "kind", path),
        .fileExtension = json::optionalString(object, "file_extension", path),
        .flag = json::optionalString(object, "flag", path),
        .optional = contract_json::boolOrFalse(object, "optional", path),
    };
}

}  // namespace zandrel
