#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/support/PreflightDiagnostic.hpp"
#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// The overall status of a structured run envelope; the producer sets it.
enum class StructuredRunStatus {
    ok,
    warning,
    blocked,
    planned,
    queued,
    assigned,
    running,
    finished,
    failed,
    cancelled
};

template <>
struct RawValues<StructuredRunStatus> {
    using Status = StructuredRunStatus;
    static constexpr std::array table{
        std::pair{Status::ok, std::string_view("ok")},
        std::pair{Status::warning, std::string_view("warning")},
        std::pair{Status::blocked, std::string_view("blocked")},
        std::pair{Status::planned, std::string_view("planned")},
        std::pair{Status::queued, std::string_view("queued")},
        std::pair{Status::assigned, std::string_view("assigned")},
        std::pair{Status::running, std::string_view("running")},
        std::pair{Status::finished, std::string_view("finished")},
        std::pair{Status::failed, std::string_view("failed")},
        std::pair{Status::cancelled, std::string_view("cancelled")},
    };
};

// The status of a preflight: any blocker blocks, else any warning warns; notes and estimates
// alone leave it ok.
StructuredRunStatus structuredRunStatusForDiagnostics(const std::vector<PreflightDiagnostic>& diagnostics);

}  // namespace zandrel
