#include "cli/support/MachineInferencePreflight.hpp"

#include "admission/MachineInferenceAdmissionError.hpp"
#include "admission/MachineInferenceCoordinator.hpp"
#include "cli/support/CLIInferenceAdmissionClassifier.hpp"

namespace zandrel {

namespace {

PreflightDiagnostic blocker(std::string id, std::string title, const MachineInferenceAdmissionError& error) {
    PreflightDiagnostic diagnostic;
    diagnostic.id = std::move(id);
    diagnostic.severity = PreflightDiagnosticSeverity::blocker;
    diagnostic.title = std::move(title);
    diagnostic.message = error.what();
    return diagnostic;
}

}  // namespace

std::vector<PreflightDiagnostic> MachineInferencePreflight::diagnostics(
    const std::vector<std::string>& arguments, const MachineInferenceHostSnapshot& host) {
    const auto request = CLIInferenceAdmissionClassifier::request(arguments);
    if (!request) {
        return {};
    }
    std::vector<PreflightDiagnostic> findings;
    const std::uint64_t diskReserve = MachineInferenceCoordinator::minimumDiskBytes(host.physicalMemoryBytes);
    if (host.availableDiskBytes && *host.availableDiskBytes < diskReserve) {
        findings.push_back(
            blocker("machine_insufficient_disk", "Insufficient disk headroom",
                    MachineInferenceAdmissionError::insufficientDisk(*host.availableDiskBytes, diskReserve)));
    }
    const std::uint64_t headroom = MachineInferenceClassRules::minimumAvailableBytes(request->resourceClass);
    if (host.availableMemoryBytes && *host.availableMemoryBytes < headroom) {
        findings.push_back(blocker(
            "machine_insufficient_memory", "Insufficient memory headroom",
            MachineInferenceAdmissionError::insufficientMemory(*host.availableMemoryBytes, headroom)));
    }
    if (host.memoryPressure == RuntimeMemoryPressureLevel::critical) {
        findings.push_back(blocker("machine_critical_memory_pressure", "Critical memory pressure",
                                   MachineInferenceAdmissionError::criticalMemoryPressure()));
    }
    return findings;
}

}  // namespace zandrel
