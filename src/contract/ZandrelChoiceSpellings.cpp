#include "contract/ZandrelChoiceSpellings.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

const ZandrelChoiceSpellings& ZandrelChoiceSpellings::exact() {
    static const ZandrelChoiceSpellings preset{};
    return preset;
}

const ZandrelChoiceSpellings& ZandrelChoiceSpellings::caseInsensitive() {
    static const ZandrelChoiceSpellings preset{.ignoresCase = true};
    return preset;
}

const ZandrelChoiceSpellings& ZandrelChoiceSpellings::number() {
    static const ZandrelChoiceSpellings preset{.numeric = true};
    return preset;
}

nlohmann::ordered_json ZandrelChoiceSpellings::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["ignores_case"] = ignoresCase;
    if (!aliases.empty()) {
        nlohmann::ordered_json aliasObject = nlohmann::ordered_json::object();
        for (const auto& [typed, choice] : aliases) {
            aliasObject[typed] = choice;
        }
        object["aliases"] = std::move(aliasObject);
    }
    if (numeric) {
        object["numeric"] = true;
    }
    return object;
}

ZandrelChoiceSpellings ZandrelChoiceSpellings::fromJson(const nlohmann::json& object, std::string_view path) {
    ZandrelChoiceSpellings spellings{.ignoresCase = json::requireBool(object, "ignores_case", path)};
    if (const nlohmann::json* aliasObject = json::optionalObject(object, "aliases", path)) {
        const std::string aliasesPath = contract_json::joinedPath(path, "aliases");
        for (const auto& [typed, choice] : aliasObject->items()) {
            spellings.aliases[typed] = json::asString(choice, contract_json::joinedPath(aliasesPath, typed));
        }
    }
    spellings.numeric = contract_json::boolOrFalse(object, "numeric", path);
    return spellings;
}

}  // namespace zandrel
