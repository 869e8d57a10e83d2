#include "cli/support/PreflightDiagnostic.hpp"

#include "contract/ContractJson.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace cj = contract_json;

nlohmann::ordered_json DiagnosticLocation::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = kind;
    if (path) {
        object["path"] = *path;
    }
    if (line) {
        object["line"] = *line;
    }
    return object;
}

DiagnosticLocation DiagnosticLocation::fromJson(const nlohmann::json& object, std::string_view path) {
    json::asObject(object, path);
    DiagnosticLocation location;
    location.kind = json::requireString(object, "kind", path);
    location.path = json::optionalString(object, "path", path);
    location.line = json::optionalInt64(object, "line", path);
    return location;
}

PreflightDiagnostic PreflightDiagnostic::withSuggestedActionIDs(std::vector<std::string> ids) const {
    PreflightDiagnostic copy = *this;
    copy.suggestedActionIDs = std::move(ids);
    return copy;
}

nlohmann::ordered_json PreflightDiagnostic::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["severity"] = std::string(toString(severity));
    object["title"] = title;
    object["message"] = message;
    object["locations"] = cj::recordsJson(locations);
    object["suggested_action_ids"] = cj::stringsJson(suggestedActionIDs);
    return object;
}

PreflightDiagnostic PreflightDiagnostic::fromJson(const nlohmann::json& object, std::string_view path) {
    json::asObject(object, path);
    PreflightDiagnostic diagnostic;
    diagnostic.id = json::requireString(object, "id", path);
    diagnostic.severity = cj::requireRawValue<PreflightDiagnosticSeverity>(object, "severity", path);
    diagnostic.title = json::requireString(object, "title", path);
    diagnostic.message = json::requireString(object, "message", path);
    diagnostic.locations = cj::requireRecords<DiagnosticLocation>(object, "locations", path);
    diagnostic.suggestedActionIDs = cj::requireStrings(object, "suggested_action_ids", path);
    return diagnostic;
}

}  // namespace zandrel
