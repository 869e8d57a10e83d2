#include "cli/support/StructuredRunStatus.hpp"

#include <algorithm>

namespace zandrel {

StructuredRunStatus structuredRunStatusForDiagnostics(const std::vector<PreflightDiagnostic>& diagnostics) {
    const auto any = [&](PreflightDiagnosticSeverity severity) {
        return std::any_of(
            diagnostics.begin(), diagnostics.end(),
            [&](const PreflightDiagnostic& diagnostic) { return diagnostic.severity == severity; });
    };
    if (any(PreflightDiagnosticSeverity::blocker)) {
        return StructuredRunStatus::blocked;
    }
    if (any(PreflightDiagnosticSeverity::warning)) {
        return StructuredRunStatus::warning;
    }
    return StructuredRunStatus::ok;
}

}  // namespace zandrel
