#pragma once

#include <string>

#include "catalog/HubFallbackConfig.hpp"

namespace zandrel {

// A further hub source whose files are downloaded into a sub-folder of the model's install.
struct MountedHubFallbackConfig {
    // Relative to the model folder.
    std::string destinationPath;
    HubFallbackConfig hubFallback;

    bool operator==(const MountedHubFallbackConfig&) const = default;
};

}  // namespace zandrel
