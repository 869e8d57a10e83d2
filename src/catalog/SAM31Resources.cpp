#include "catalog/SAM31Resources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> SAM31Resources::missingRequiredPaths() const {
    auto missing = ModelFolderLayouts::missingFiles({"config.json"}, modelRootURL);
    const auto weights = ModelFolderLayouts::missingWeightPathsNamingSingleFile(modelRootURL);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

std::vector<std::string> SAM31Resources::validateRoot(const std::filesystem::path& rootURL) {
    std::vector<std::string> messages;
    for (const auto& path : SAM31Resources{rootURL.lexically_normal()}.missingRequiredPaths()) {
        messages.push_back("Missing required SAM 3.1 file: " + path.filename().string());
    }
    return messages;
}

}  // namespace zandrel
