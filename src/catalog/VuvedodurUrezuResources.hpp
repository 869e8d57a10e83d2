#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a VuvedodurUrezu checkpoint folder must hold before it loads.
struct VuvedodurUrezuResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. `requireVision`
    // adds the vision weights. Every shard the index names is required, beyond the four usual ones.
    std::vector<std::filesystem::path> validate(bool requireVision) const;
};

}  // namespace zandrel
