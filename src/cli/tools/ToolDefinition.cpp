#include "cli/tools/ToolDefinition.hpp"

namespace zandrel {

ToolDefinition ToolDefinition::make(std::string name, std::string description,
                                    std::map<std::string, ToolParameterProperty> parameters,
                                    std::optional<std::vector<std::string>> required) {
    std::vector<std::string> requiredNames;
    if (required) {
        requiredNames = std::move(*required);
    } else {
        for (const auto& entry : parameters) {
            requiredNames.push_back(entry.first);
        }
    }
    return ToolDefinition{std::move(name), std::move(description), std::move(parameters),
                          std::move(requiredNames), std::nullopt};
}

nlohmann::json ToolDefinition::parametersJSONSchema() const {
    if (parameterSchema) {
        return *parameterSchema;
    }
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [parameter, property] : parameters) {
        properties[parameter] = {{"type", property.type}, {"description", property.description}};
    }
    return {{"type", "object"}, {"properties", properties}, {"required", required}};
}

}  // namespace zandrel
