#pragma once

#include <cstdint>
#include <optional>

#include "admission/RuntimeMemoryPressureLevel.hpp"

namespace zandrel {

// The facts about the host that machine admission decides on.
struct MachineInferenceHostSnapshot {
    std::uint64_t physicalMemoryBytes = 0;
    std::optional<std::uint64_t> availableMemoryBytes;  // reclaimable now
    RuntimeMemoryPressureLevel memoryPressure = RuntimeMemoryPressureLevel::unknown;
    std::optional<std::uint64_t> availableDiskBytes;  // of the volume measured

    bool operator==(const MachineInferenceHostSnapshot&) const = default;
};

}  // namespace zandrel
