#include "cli/support/DeclarativeActionCandidate.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace cj = contract_json;

nlohmann::ordered_json DeclarativeCommand::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["argv"] = cj::stringsJson(argv);
    object["cwd"] = cwd;
    object["command_path"] = cj::stringsJson(commandPath);
    return object;
}

DeclarativeCommand DeclarativeCommand::fromJson(const nlohmann::json& object, std::string_view path) {
    json::asObject(object, path);
    DeclarativeCommand command;
    command.argv = cj::requireStrings(object, "argv", path);
    command.cwd = json::requireString(object, "cwd", path);
    command.commandPath = cj::requireStrings(object, "command_path", path);
    return command;
}

nlohmann::ordered_json DeclarativePatch::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["op"] = std::string(toString(op));
    object["path"] = path;
    object["value"] = value;
    return object;
}

DeclarativePatch DeclarativePatch::fromJson(const nlohmann::json& object, std::string_view path) {
    json::asObject(object, path);
    DeclarativePatch patch;
    patch.op = cj::requireRawValue<DeclarativePatchOperation>(object, "op", path);
    patch.path = json::requireString(object, "path", path);
    patch.value = json::requireString(object, "value", path);
    return patch;
}

nlohmann::ordered_json DeclarativeActionCandidate::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["label"] = label;
    object["value"] = value;
    if (path) {
        object["path"] = *path;
    }
    if (status) {
        object["status"] = *status;
    }
    if (description) {
        object["description"] = *description;
    }
    if (command) {
        object["command"] = command->toJson();
    }
    object["patches"] = cj::recordsJson(patches);
    return object;
}

DeclarativeActionCandidate DeclarativeActionCandidate::fromJson(const nlohmann::json& object,
                                                                std::string_view path) {
    json::asObject(object, path);
    DeclarativeActionCandidate candidate;
    candidate.id = json::requireString(object, "id", path);
    candidate.label = json::requireString(object, "label", path);
    candidate.value = json::requireString(object, "value", path);
    candidate.patches = cj::requireRecords<DeclarativePatch>(object, "patches", path);
    candidate.path = json::optionalString(object, "path", path);
    candidate.status = json::optionalString(object, "status", path);
    candidate.description = json::optionalString(object, "description", path);
    candidate.command = cj::optionalRecord<DeclarativeCommand>(object, "command", path);
    return candidate;
}

}  // namespace zandrel
