#include "cli/support/DeclarativeAction.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace cj = contract_json;

nlohmann::ordered_json DeclarativeAction::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["label"] = label;
    object["kind"] = std::string(toString(kind));
    object["style"] = std::string(toString(style));
    object["enabled"] = enabled;
    if (disabledReason) {
        object["disabled_reason"] = *disabledReason;
    }
    if (command) {
        object["command"] = command->toJson();
    }
    if (path) {
        object["path"] = *path;
    }
    if (url) {
        object["url"] = *url;
    }
    if (text) {
        object["text"] = *text;
    }
    object["candidates"] = cj::recordsJson(candidates);
    object["requires"] = cj::stringsJson(requirements);
    if (confirmation) {
        object["confirmation"] = *confirmation;
    }
    object["destructive"] = destructive;
    object["secrets_masked"] = secretsMasked;
    return object;
}

DeclarativeAction DeclarativeAction::fromJson(const nlohmann::json& object, std::string_view path) {
    json::asObject(object, path);
    DeclarativeAction action;
    action.id = json::requireString(object, "id", path);
    action.label = json::requireString(object, "label", path);
    action.kind = cj::requireRawValue<DeclarativeActionKind>(object, "kind", path);
    action.style = cj::requireRawValue<DeclarativeActionStyle>(object, "style", path);
    action.enabled = json::requireBool(object, "enabled", path);
    action.candidates = cj::requireRecords<DeclarativeActionCandidate>(object, "candidates", path);
    action.requirements = cj::requireStrings(object, "requires", path);
    action.destructive = json::requireBool(object, "destructive", path);
    action.secretsMasked = json::requireBool(object, "secrets_masked", path);
    action.disabledReason = json::optionalString(object, "disabled_reason", path);
    action.command = cj::optionalRecord<DeclarativeCommand>(object, "command", path);
    action.path = json::optionalString(object, "path", path);
    action.url = json::optionalString(object, "url", path);
    action.text = json::optionalString(object, "text", path);
    action.confirmation = json::optionalString(object, "confirmation", path);
    return action;
}

}  // namespace zandrel
