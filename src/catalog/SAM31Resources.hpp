#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zandrel {

// The files a SAM 3.1 segmentation folder must hold before it loads. Its tokenizer is checked only
// when a text prompt needs it.
struct SAM31Resources {
    std::filesystem::path modelRootURL;

    // The absent required files in check order, empty when complete; never throws. Missing
    // weights are reported as "model.safetensors", and every shard an index names is required.
    std::vector<std::filesystem::path> missingRequiredPaths() const;

    // One "Missing required SAM 3.1 file: " line per absent file, naming its last path component.
    static std::vector<std::string> validateRoot(const std::filesystem::path& rootURL);
};

}  // namespace zandrel
