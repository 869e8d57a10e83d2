#include "contract/ZandrelDefaultModelRule.hpp"

#include <algorithm>

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

bool ZandrelDefaultModelRule::applies(std::string_view platform) const {
    return !platforms || std::ranges::find(*platforms, platform) != platforms->end();
}

nlohmann::ordered_json ZandrelDefaultModelRule::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (!whenAny.empty()) {
        object["when_any"] = contract_json::recordsJson(whenAny);
    }
    object["models"] = contract_json::stringsJson(models);
    if (family) {
        object["family"] = *family;
    }
    if (platforms) {
        object["platforms"] = contract_json::stringsJson(*platforms);
    }
    return object;
}

ZandrelDefaultModelRule ZandrelDefaultModelRule::fromJson(const nlohmann::json& object,
                                                          std::string_view path) {
    return {
        .whenAny = contract_json::recordsOrEmpty<ZandrelFlagCondition>(object, "when_any", path),
        .models = contract_json::requireStrings(object, "models", path),
        .family = json::optionalString(object, "family", path),
        .platforms = contract_json::optionalStrings(object, "platforms", path),
    };
}

}  // namespace zandrel
