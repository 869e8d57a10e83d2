#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/MachineProfile.hpp"
#include "catalog/ManagedModelCapabilityDescriptor.hpp"
#include "catalog/ManagedModelSpec.hpp"

namespace zandrel {

enum class ManagedModelSupportStatus { supported, unsupported };

std::string_view rawValue(ManagedModelSupportStatus status);
std::optional<ManagedModelSupportStatus> managedModelSupportStatus(std::string_view rawValue);

// Whether one catalog model can run on one machine, with the reasons when it cannot.
struct ManagedModelSupportReport {
    ManagedModelSpec spec;
    ManagedModelCapabilityDescriptor descriptor;
    ZandrelMachineProfile machine;
    ManagedModelSupportStatus status = ManagedModelSupportStatus::unsupported;
    // In the order in which they were found.
    std::vector<std::string> reasons;

    bool operator==(const ManagedModelSupportReport&) const = default;

    bool isSupported() const { return status == ManagedModelSupportStatus::supported; }
    // Negative when the machine is short of memory.
    std::int64_t memoryHeadroomGB() const {
        return machine.unifiedMemoryGB() - descriptor.minimumUnifiedMemoryGB;
    }
    bool meetsRecommendedMemory() const {
        return machine.unifiedMemoryGB() >= descriptor.recommendedUnifiedMemoryGB;
    }
};

}  // namespace zandrel
