#include "contract/ContractJson.hpp"

#include "platform/JsonEncoder.hpp"

namespace zandrel::contract_json {

std::string joinedPath(std::string_view parentPath, std::string_view key) {
    std::string path(parentPath);
    if (!path.empty()) {
        path += '.';
    }
    path += key;
    return path;
}

std::string elementPath(std::string_view arrayPath, std::size_t index) {
    return std::string(arrayPath) + '[' + std::to_string(index) + ']';
}

std::vector<std::string> stringsFrom(const nlohmann::json& array, std::string_view path) {
    std::vector<std::string> strings;
    strings.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        strings.push_back(json::asString(array[index], elementPath(path, index)));
    }
    return strings;
}

std::vector<std::string> requireStrings(const nlohmann::json& object, std::string_view key,
                                        std::string_view parentPath) {
    return stringsFrom(json::requireArray(object, key, parentPath), joinedPath(parentPath, key));
}

std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& object, std::string_view key,
                                                        std::string_view parentPath) {
    const nlohmann::json* array = json::optionalArray(object, key, parentPath);
    if (array == nullptr) {
        return std::nullopt;
    }
    return stringsFrom(*array, joinedPath(parentPath, key));
}

std::vector<std::string> stringsOrEmpty(const nlohmann::json& object, std::string_view key,
                                        std::string_view parentPath) {
    return optionalStrings(object, key, parentPath).value_or(std::vector<std::string>{});
}

bool boolOrFalse(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    return json::optionalBool(object, key, parentPath).value_or(false);
}

void failRawValue(std::string_view path, const nlohmann::json& found,
                  const std::vector<std::string_view>& expected) {
    std::string message = "Expected one of ";
    for (std::size_t index = 0; index < expected.size(); ++index) {
        if (index > 0) {
            message += ", ";
        }
        message +=
            JsonEncoder::encode(nlohmann::json(std::string(expected[index])), {.escapeSlashes = false});
    }
    message += " for \"";
    message += path;
    message += "\" but found ";
    message += JsonEncoder::encode(found, {.escapeSlashes = false});
    message += '.';
    throw JsonDecodingError(JsonDecodingError::Case::typeMismatch, std::string(path), message);
}

nlohmann::ordered_json stringsJson(const std::vector<std::string>& strings) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& text : strings) {
        array.push_back(text);
    }
    return array;
}

}  // namespace zandrel::contract_json
