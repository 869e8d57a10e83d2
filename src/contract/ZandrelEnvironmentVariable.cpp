#include "contract/ZandrelEnvironmentVariable.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

nlohmann::ordered_json ZandrelEnvironmentVariable::toJson() const {
    return {
        {"name", name},
        {"category", toString(category)},
        {"valueKind", valueKind.toJson()},
        {"owner", owner},
        {"summary", summary},
        {"isSecret", isSecret},
    };
}

ZandrelEnvironmentVariable ZandrelEnvironmentVariable::fromJson(const nlohmann::json& value,
                                                                std::string_view path) {
    return {
        .name = json::requireString(value, "name", path),
        .category = contract_json::requireRawValue<ZandrelEnvironmentCategory>(value, "category", path),
        .valueKind = ZandrelEnvironmentValueKind::fromJson(json::requireObject(value, "valueKind", path),
                                                           contract_json::joinedPath(path, "valueKind")),
        .owner = json::requireString(value, "owner", path),
        .summary = json::requireString(value, "summary", path),
        .isSecret = json::requireBool(value, "isSecret", path),
    };
}

}  // namespace zandrel
