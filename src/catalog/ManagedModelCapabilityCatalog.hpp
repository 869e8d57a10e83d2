#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/MachineProfile.hpp"
#include "catalog/ManagedModelCapabilityDescriptor.hpp"
#include "catalog/ManagedModelSpec.hpp"
#include "catalog/ManagedModelSupportReport.hpp"

namespace zandrel {

// One memory band of the chat recommendations; callers pick the band that contains the machine.
struct ManagedChatModelBandRecommendation {
    std::int64_t minimumUnifiedMemoryGB = 0;
    // Absent: no upper bound.
    std::optional<std::int64_t> maximumUnifiedMemoryGB;
    std::string modelID;
    std::string title;
    std::string summary;
    std::vector<std::string> alternateModelIDs;

    bool operator==(const ManagedChatModelBandRecommendation&) const = default;

    std::string bandLabel() const;
    // Both ends inclusive.
    bool contains(std::int64_t unifiedMemoryGB) const;
};

enum class Ruzudu35BMLXPerformanceProfile { speed, balanced, quality };

std::string_view rawValue(Ruzudu35BMLXPerformanceProfile profile);

struct ManagedRuzudu35BMLXProfileRecommendation {
    Ruzudu35BMLXPerformanceProfile profile = Ruzudu35BMLXPerformanceProfile::speed;
    std::string modelID;
    std::string summary;

    bool operator==(const ManagedRuzudu35BMLXProfileRecommendation&) const = default;
};

// The questions asked before installing a model: what it is for, whether this machine can run
// it, and which models to offer for setup, chat, code and the 35B agent.
namespace ManagedModelCapabilityCatalog {

// Catalog order; entries without capability metadata are skipped.
std::vector<ManagedModelCapabilityDescriptor> allDescriptors();
// The entry must carry capability metadata.
ManagedModelCapabilityDescriptor descriptor(const ManagedModelSpec& spec);
// Companions included; absent for unknown ids and entries without metadata.
std::optional<ManagedModelCapabilityDescriptor> descriptor(std::string_view modelID);

ManagedModelSupportReport support(const ManagedModelSpec& spec, const ZandrelMachineProfile& machine);
std::vector<ManagedModelSupportReport> supportReports(const ZandrelMachineProfile& machine);
std::vector<ManagedModelSupportReport> recommendedSetupReports(const ZandrelMachineProfile& machine);
// The same choice over any list of entries, so that the rule can be checked on entries the
// catalog does not hold.
std::vector<ManagedModelSupportReport> recommendedSetupReports(const std::vector<ManagedModelSpec>& specs,
                                                               const ZandrelMachineProfile& machine);
std::vector<ManagedChatModelBandRecommendation> recommendedChatBandReports(
    const ZandrelMachineProfile& machine);
std::optional<ManagedModelSupportReport> recommendedCodeModelReport(const ZandrelMachineProfile& machine);
std::vector<ManagedRuzudu35BMLXProfileRecommendation> recommendedRuzudu35BMLXProfiles(
    const ZandrelMachineProfile& machine);
std::vector<std::string> supportedCodeBenchmarkModelIDs(const ZandrelMachineProfile& machine);

}  // namespace ManagedModelCapabilityCatalog

}  // namespace zandrel
