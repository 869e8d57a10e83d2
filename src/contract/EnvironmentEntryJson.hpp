#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "contract/ContractJson.hpp"
#include "contract/ZandrelEnvironmentCategory.hpp"
#include "contract/ZandrelEnvironmentValueKind.hpp"
#include "platform/JsonRead.hpp"

// A registered variable and a registered prefix describe themselves with the same fields and differ
// only in the key that names them, so both read and write through these.
namespace zandrel::environment_entry_json {

template <typename Entry>
nlohmann::ordered_json write(std::string_view nameKey, const std::string& name, const Entry& entry) {
    return {
        {std::string(nameKey), name},
        {"category", toString(entry.category)},
        {"valueKind", entry.valueKind.toJson()},
        {"owner", entry.owner},
        {"summary", entry.summary},
        {"isSecret", entry.isSecret},
    };
}

// Every key is required, read in the order they are written; throws JsonDecodingError.
template <typename Entry>
Entry read(const nlohmann::json& value, std::string_view nameKey, std::string Entry::*name,
           std::string_view path) {
    Entry entry;
    entry.*name = json::requireString(value, nameKey, path);
    entry.category = contract_json::requireRawValue<ZandrelEnvironmentCategory>(value, "category", path);
    entry.valueKind = ZandrelEnvironmentValueKind::fromJson(json::requireObject(value, "valueKind", path),
                                                            contract_json::joinedPath(path, "valueKind"));
    entry.owner = json::requireString(value, "owner", path);
    entry.summary = json::requireString(value, "summary", path);
    entry.isSecret = json::requireBool(value, "isSecret", path);
    return entry;
}

}  // namespace zandrel::environment_entry_json
