#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/support/DeclarativeAction.hpp"
#include "cli/support/PreflightDiagnostic.hpp"
#include "cli/support/StructuredRunMode.hpp"
#include "cli/support/StructuredRunStatus.hpp"
#include "contract/ContractJson.hpp"
#include "platform/ISO8601.hpp"
#include "platform/JsonRead.hpp"
#include "platform/ZandrelCLIVersion.hpp"

namespace zandrel {

// The command's own request and result records read and write themselves.
template <typename Record>
concept StructuredRunRecord = requires(const Record& record, const nlohmann::json& object) {
    record.toJson();
    { Record::fromJson(object, std::string_view{}) } -> std::same_as<Record>;
};

// One JSON document that reports what an analysing, planning or inspecting command found, for
// graphical clients and scripts. Every key is always written and required when read, so clients
// never have to guess what an absent member means.
template <StructuredRunRecord Request, StructuredRunRecord Result>
struct StructuredRunEnvelope {
    std::int64_t schemaVersion = 1;
    std::string zandrelVersion = std::string(ZandrelCLIVersion::current);
    // Below the root command, for example {"run", "list"}.
    std::vector<std::string> command;
    StructuredRunMode mode = StructuredRunMode::preflight;
    StructuredRunStatus status = StructuredRunStatus::ok;
    std::chrono::system_clock::time_point createdAt;
    std::string cwd;
    std::string summary;
    Request request;
    Result result;
    std::vector<PreflightDiagnostic> diagnostics;
    std::vector<DeclarativeAction> actions;

    nlohmann::ordered_json toJson() const {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["schema_version"] = schemaVersion;
        object["zandrel_version"] = zandrelVersion;
        object["command"] = contract_json::stringsJson(command);
        object["mode"] = std::string(toString(mode));
        object["status"] = std::string(toString(status));
        object["created_at"] = formatISO8601(createdAt);
        object["cwd"] = cwd;
        object["summary"] = summary;
        object["request"] = request.toJson();
        object["result"] = result.toJson();
        object["diagnostics"] = contract_json::recordsJson(diagnostics);
        object["actions"] = contract_json::recordsJson(actions);
        return object;
    }

    static StructuredRunEnvelope fromJson(const nlohmann::json& object, std::string_view path = {}) {
        namespace cj = contract_json;
        json::asObject(object, path);
        StructuredRunEnvelope envelope;
        envelope.schemaVersion = json::requireInt64(object, "schema_version", path);
        envelope.zandrelVersion = json::requireString(object, "zandrel_version", path);
        envelope.command = cj::requireStrings(object, "command", path);
        envelope.mode = cj::requireRawValue<StructuredRunMode>(object, "mode", path);
        envelope.status = cj::requireRawValue<StructuredRunStatus>(object, "status", path);
        envelope.createdAt = requireDate(object, "created_at", path);
        envelope.cwd = json::requireString(object, "cwd", path);
        envelope.summary = json::requireString(object, "summary", path);
        envelope.request =
            Request::fromJson(requireMember(object, "request", path), cj::joinedPath(path, "request"));
        envelope.result =
            Result::fromJson(requireMember(object, "result", path), cj::joinedPath(path, "result"));
        envelope.diagnostics = cj::requireRecords<PreflightDiagnostic>(object, "diagnostics", path);
        envelope.actions = cj::requireRecords<DeclarativeAction>(object, "actions", path);
        return envelope;
    }

    bool operator==(const StructuredRunEnvelope&) const = default;

private:
    static const nlohmann::json& requireMember(const nlohmann::json& object, std::string_view key,
                                               std::string_view path) {
        const auto found = object.find(std::string(key));
        if (found == object.end()) {
            throw JsonDecodingError(JsonDecodingError::Case::missingKey, contract_json::joinedPath(path, key),
                                    "Missing key \"" + std::string(key) + "\".");
        }
        return *found;
    }

    static std::chrono::system_clock::time_point requireDate(const nlohmann::json& object,
                                                             std::string_view key, std::string_view path) {
        const std::string text = json::requireString(object, key, path);
        if (const auto date = parseISO8601(text)) {
            return *date;
        }
        throw JsonDecodingError(JsonDecodingError::Case::typeMismatch, contract_json::joinedPath(path, key),
                                "Expected an ISO-8601 date, found \"" + text + "\".");
    }
};

}  // namespace zandrel
