#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files a Falcon Perception grounding folder must hold before it loads.
struct FalconPerceptionResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. Missing
    // weights are reported as the index, and every shard an index names is required.
    std::vector<std::filesystem::path> validate() const;

    // One "Missing required Falcon Perception file: " line per absent file, naming its last path
    // component.
    static std::vector<std::string> validateRoot(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
