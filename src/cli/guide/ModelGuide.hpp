#pragma once

#include <string>
#include <vector>

namespace zandrel {

// One offline model handbook, as listed in the bundle's "model-guides.json".
struct ModelGuide {
    std::string topic;
    std::string title;
    std::string category;
    std::vector<std::string> models;
    std::string resourceName;

    bool operator==(const ModelGuide&) const = default;
};

}  // namespace zandrel
