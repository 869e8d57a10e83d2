#include "contract/ZandrelCapabilityDocument.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelCapabilityDocument::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schema_version"] = schemaVersion;
    object["commands"] = contract_json::recordsJson(commands);
    return object;
}

ZandrelCapabilityDocument ZandrelCapabilityDocument::fromJson(const nlohmann::json& object,
                                                              std::string_view path) {
    return {
        .schemaVersion = json::requireInt64(object, "schema_version", path),
        .commands = contract_json::requireRecords<ZandrelCommandCapability>(object, "commands", path),
    };
}

std::string ZandrelCapabilityDocument::encoded() const {
    return JsonEncoder::encode(toJson(), JsonEncoder::Options::prettySortedPlainSlashes());
}

ZandrelCapabilityDocument ZandrelCapabilityDocument::decoded(std::string_view text) {
    return fromJson(json::parseJson(text));
}

}  // namespace zandrel
