#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

enum class PreflightDiagnosticSeverity { blocker, warning, note, estimate };

template <>
struct RawValues<PreflightDiagnosticSeverity> {
    using Severity = PreflightDiagnosticSeverity;
    static constexpr std::array table{
        std::pair{Severity::blocker, std::string_view("blocker")},
        std::pair{Severity::warning, std::string_view("warning")},
        std::pair{Severity::note, std::string_view("note")},
        std::pair{Severity::estimate, std::string_view("estimate")},
    };
};

// Where a finding points: a kind of place, optionally a file and a line in it.
struct DiagnosticLocation {
    std::string kind;
    std::optional<std::string> path;
    std::optional<std::int64_t> line;

    nlohmann::ordered_json toJson() const;
    static DiagnosticLocation fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const DiagnosticLocation&) const = default;
};

// A finding of an analysis, with a stable id that clients and scripts can match on.
struct PreflightDiagnostic {
    std::string id;
    PreflightDiagnosticSeverity severity = PreflightDiagnosticSeverity::note;
    std::string title;
    std::string message;
    std::vector<DiagnosticLocation> locations;
    // Ids of actions in the same envelope that would address the finding.
    std::vector<std::string> suggestedActionIDs;

    PreflightDiagnostic withSuggestedActionIDs(std::vector<std::string> ids) const;

    // Every member is always written and required when read.
    nlohmann::ordered_json toJson() const;
    static PreflightDiagnostic fromJson(const nlohmann::json& object, std::string_view path = {});

    bool operator==(const PreflightDiagnostic&) const = default;
};

}  // namespace zandrel
