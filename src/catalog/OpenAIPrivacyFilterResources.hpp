#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files the privacy filter's folder must hold before it loads.
struct OpenAIPrivacyFilterResources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws. Missing
    // weights are reported as the index; every shard an index names is required. The Viterbi
    // calibration is optional.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
