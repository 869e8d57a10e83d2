#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "admission/MachineInferenceClass.hpp"
#include "admission/RuntimeMemoryPressureLevel.hpp"

namespace zandrel {

// One ticket as callers see it; which list holds it tells whether it runs or waits.
struct MachineInferenceAdmissionEntrySnapshot {
    std::string id;
    std::int32_t processID = 0;
    std::string label;
    MachineInferenceClass resourceClass = MachineInferenceClass::standard;
    std::int64_t permits = 0;
    double queuedAt = 0;  // seconds since 2001-01-01T00:00:00Z
    std::optional<double> admittedAt;

    bool operator==(const MachineInferenceAdmissionEntrySnapshot&) const = default;
};

// The shared admission state joined with one host sample. Never stored in the state folder.
struct MachineInferenceAdmissionSnapshot {
    std::int64_t capacityPermits = 0;
    std::int64_t activePermits = 0;
    std::vector<MachineInferenceAdmissionEntrySnapshot> active;  // oldest first
    std::vector<MachineInferenceAdmissionEntrySnapshot> queued;  // next to be admitted first
    RuntimeMemoryPressureLevel memoryPressure = RuntimeMemoryPressureLevel::unknown;
    std::optional<std::uint64_t> availableMemoryBytes;
    std::optional<std::uint64_t> availableDiskBytes;
    std::uint64_t minimumDiskBytes = 0;

    // Keys are the field names; absent optional fields are left out.
    nlohmann::json toJson() const;
    static MachineInferenceAdmissionSnapshot fromJson(const nlohmann::json& object);

    bool operator==(const MachineInferenceAdmissionSnapshot&) const = default;
};

}  // namespace zandrel
