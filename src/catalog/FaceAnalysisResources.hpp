#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The two model files of the InsightFace buffalo_l pack, each known by its published byte count.
struct FaceAnalysisResources {
    std::filesystem::path rootURL;

    // The detector, then the recognizer, when it is absent, unreadable or not of its published
    // size; empty when both are in place. Never throws; contents are not read.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
