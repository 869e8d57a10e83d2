#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "contract/RawValueEnumeration.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel::json {

// A required string member that must be one raw value of `Enum`, exactly as spelled.
template <RawValueEnumeration Enum>
Enum requireRawValue(const nlohmann::json& object, std::string_view key, std::string_view parentPath = {}) {
    const std::string text = requireString(object, key, parentPath);
    if (const auto value = fromString<Enum>(text)) {
        return *value;
    }
    const std::string path =
        parentPath.empty() ? std::string(key) : std::string(parentPath) + "." + std::string(key);
    throw JsonDecodingError(JsonDecodingErrorCase::typeMismatch, path,
                            "unknown value \"" + text + "\" at " + path);
}

}  // namespace zandrel::json
