#pragma once

#include <cstdint>
#include <string>

namespace zandrel {

// What a catalog model is for and how much memory it needs, as shown before installing it.
struct ManagedModelCapabilityDescriptor {
    std::string modelID;
    std::string title;
    std::string summary;
    // Below this many gigabytes the model is unsupported.
    std::int64_t minimumUnifiedMemoryGB = 0;
    // Comfortable size; never makes a model unsupported.
    std::int64_t recommendedUnifiedMemoryGB = 0;
    bool isRecommendedForSetup = false;

    bool operator==(const ManagedModelCapabilityDescriptor&) const = default;
};

}  // namespace zandrel
