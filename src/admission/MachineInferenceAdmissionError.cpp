#include "admission/MachineInferenceAdmissionError.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace zandrel {

std::string formatMemoryByteCount(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    constexpr std::array<const char*, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    const double tenths = std::round(value * 10.0) / 10.0;
    char text[32];
    if (tenths == std::floor(tenths)) {
        std::snprintf(text, sizeof text, "%.0f %s", tenths, units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", tenths, units[unit]);
    }
    return text;
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::corruptState(const std::string& message) {
    return {Case::corruptState, "Machine inference admission state is invalid: " + message};
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::missingTicket(const std::string& ticketID) {
    return {Case::missingTicket,
            "Machine inference admission ticket " + ticketID + " disappeared while waiting."};
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::insufficientDisk(std::uint64_t available,
                                                                                std::uint64_t required) {
    MachineInferenceAdmissionError error(
        Case::insufficientDisk, "Inference was not started because only " + formatMemoryByteCount(available) +
                                    " of disk space is available; " + "at least " +
                                    formatMemoryByteCount(required) +
                                    " is reserved for macOS swap and temporary files.");
    error.available_ = available;
    error.required_ = required;
    return error;
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::insufficientMemory(std::uint64_t available,
                                                                                  std::uint64_t required) {
    MachineInferenceAdmissionError error(
        Case::insufficientMemory,
        "Inference was not started because only " + formatMemoryByteCount(available) +
            " of reclaimable memory is available; " + "this workload requires at least " +
            formatMemoryByteCount(required) + " of admission headroom.");
    error.available_ = available;
    error.required_ = required;
    return error;
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::systemCall(const std::string& operation,
                                                                          const std::string& path, int code) {
    MachineInferenceAdmissionError error(Case::systemCall, "Machine inference admission could not " +
                                                               operation + " " + path + " (errno " +
                                                               std::to_string(code) + ").");
    error.code_ = code;
    return error;
}

MachineInferenceAdmissionError MachineInferenceAdmissionError::criticalMemoryPressure() {
    return {Case::criticalMemoryPressure,
            "Inference was not started because the machine is already under critical memory pressure."};
}

}  // namespace zandrel
