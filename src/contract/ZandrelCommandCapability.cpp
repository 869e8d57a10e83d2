#include "contract/ZandrelCommandCapability.hpp"

#include <utility>

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

ZandrelCommandCapability::ZandrelCommandCapability(std::string id, std::vector<std::string> command,
                                                   std::string title, std::string summary,
                                                   std::vector<ZandrelCapabilityArgument> arguments,
                                                   std::vector<ZandrelCapabilityOption> options,
                                                   ZandrelCapabilityOutput output,
                                                   std::optional<ZandrelCapabilityRouting> routing)
    : id(std::move(id)),
      command(std::move(command)),
      title(std::move(title)),
      summary(std::move(summary)),
      arguments(std::move(arguments)),
      output(std::move(output)),
      routing(std::move(routing)) {
    this->options.reserve(options.size());
    for (const auto& option : options) {
        this->options.push_back(option.withPresentation(this->output.flag));
    }
}

nlohmann::ordered_json ZandrelCommandCapability::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["command"] = contract_json::stringsJson(command);
    object["title"] = title;
    object["summary"] = summary;
    object["arguments"] = contract_json::recordsJson(arguments);
    object["options"] = contract_json::recordsJson(options);
    object["output"] = output.toJson();
    if (routing) {
        object["routing"] = routing->toJson();
    }
    return object;
}

ZandrelCommandCapability ZandrelCommandCapability::fromJson(const nlohmann::json& object,
                                                            std::string_view path) {
    ZandrelCommandCapability capability;
    capability.id = json::requireString(object, "id", path);
    capability.command = contract_json::requireStrings(object, "command", path);
    capability.title = json::requireString(object, "title", path);
    capability.summary = json::requireString(object, "summary", path);
    capability.arguments =
        contract_json::requireRecords<ZandrelCapabilityArgument>(object, "arguments", path);
    capability.options = contract_json::requireRecords<ZandrelCapabilityOption>(object, "options", path);
    capability.output = ZandrelCapabilityOutput::fromJson(json::requireObject(object, "output", path),
                                                          contract_json::joinedPath(path, "output"));
    capability.routing = contract_json::optionalRecord<ZandrelCapabilityRouting>(object, "routing", path);
    return capability;
}

}  // namespace zandrel
