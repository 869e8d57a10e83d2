#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zandrel {

struct ToolParameterProperty {
    std::string type;
    std::string description;

    bool operator==(const ToolParameterProperty&) const = default;
};

// A function tool offered to a chat model with the request.
struct ToolDefinition {
    std::string name;
    std::string description;
    std::map<std::string, ToolParameterProperty> parameters;
    std::vector<std::string> required;
    // A schema given whole, used instead of the one built from `parameters`.
    std::optional<nlohmann::json> parameterSchema;

    // Absent `required`: every parameter is required.
    static ToolDefinition make(std::string name, std::string description,
                               std::map<std::string, ToolParameterProperty> parameters,
                               std::optional<std::vector<std::string>> required = std::nullopt);

    // {"type": "object", "properties": ..., "required": ...}, or the raw schema when there is one.
    nlohmann::json parametersJSONSchema() const;

    bool operator==(const ToolDefinition&) const = default;
};

}  // namespace zandrel
