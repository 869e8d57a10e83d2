#pragma once

#include <cstdint>
#include <string>

namespace zandrel {

// How a catalog model is presented in capability listings and weighed against the machine.
struct ManagedModelCapabilityMetadata {
    std::string title;
    // One sentence.
    std::string summary;
    // Whole gigabytes of 2^30 bytes; a machine with strictly less is not offered the model.
    std::int64_t minimumUnifiedMemoryGB = 0;
    std::int64_t recommendedUnifiedMemoryGB = 0;
    bool isRecommendedForSetup = false;

    bool operator==(const ManagedModelCapabilityMetadata&) const = default;
};

}  // namespace zandrel
