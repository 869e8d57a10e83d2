#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/RawValueEnumeration.hpp"
#include "platform/JsonRead.hpp"

// Reading and writing helpers shared by the contract records. Every contract record leaves an empty
// list, an absent value or a false flag out of its JSON and reads a missing key back as exactly that
// value, so writing a record and reading it back always gives an equal record.
namespace zandrel::contract_json {

std::string joinedPath(std::string_view parentPath, std::string_view key);
std::string elementPath(std::string_view arrayPath, std::size_t index);

std::vector<std::string> stringsFrom(const nlohmann::json& array, std::string_view path);
std::vector<std::string> requireStrings(const nlohmann::json& object, std::string_view key,
                                        std::string_view parentPath);
std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& object, std::string_view key,
                                                        std::string_view parentPath);
std::vector<std::string> stringsOrEmpty(const nlohmann::json& object, std::string_view key,
                                        std::string_view parentPath);
bool boolOrFalse(const nlohmann::json& object, std::string_view key, std::string_view parentPath);

// An unknown raw value fails the read like any other value of the wrong kind.
[[noreturn]] void failRawValue(std::string_view path, const nlohmann::json& found,
                               const std::vector<std::string_view>& expected);

template <RawValueEnumeration Enum>
Enum rawValueFrom(const nlohmann::json& value, std::string_view path) {
    const std::string text = json::asString(value, path);
    if (const auto parsed = fromString<Enum>(text)) {
        return *parsed;
    }
    std::vector<std::string_view> expected;
    for (const auto& entry : RawValues<Enum>::table) {
        expected.push_back(entry.second);
    }
    failRawValue(path, value, expected);
}

template <RawValueEnumeration Enum>
Enum requireRawValue(const nlohmann::json& object, std::string_view key, std::string_view parentPath) {
    json::requireString(object, key, parentPath);
    return rawValueFrom<Enum>(object.at(std::string(key)), joinedPath(parentPath, key));
}

template <RawValueEnumeration Enum>
std::optional<Enum> optionalRawValue(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath) {
    if (!json::optionalString(object, key, parentPath)) {
        return std::nullopt;
    }
    return rawValueFrom<Enum>(object.at(std::string(key)), joinedPath(parentPath, key));
}

template <typename Record>
std::vector<Record> recordsFrom(const nlohmann::json& array, std::string_view path) {
    std::vector<Record> records;
    records.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        records.push_back(Record::fromJson(array[index], elementPath(path, index)));
    }
    return records;
}

template <typename Record>
std::vector<Record> requireRecords(const nlohmann::json& object, std::string_view key,
                                   std::string_view parentPath) {
    return recordsFrom<Record>(json::requireArray(object, key, parentPath), joinedPath(parentPath, key));
}

template <typename Record>
std::vector<Record> recordsOrEmpty(const nlohmann::json& object, std::string_view key,
                                   std::string_view parentPath) {
    const nlohmann::json* array = json::optionalArray(object, key, parentPath);
    if (array == nullptr) {
        return {};
    }
    return recordsFrom<Record>(*array, joinedPath(parentPath, key));
}

template <typename Record>
std::optional<Record> optionalRecord(const nlohmann::json& object, std::string_view key,
                                     std::string_view parentPath) {
    const nlohmann::json* value = json::optionalObject(object, key, parentPath);
    if (value == nullptr) {
        return std::nullopt;
    }
    return Record::fromJson(*value, joinedPath(parentPath, key));
}

template <typename Record>
nlohmann::ordered_json recordsJson(const std::vector<Record>& records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& record : records) {
        array.push_back(record.toJson());
    }
    return array;
}

nlohmann::ordered_json stringsJson(const std::vector<std::string>& strings);

}  // namespace zandrel::contract_json
