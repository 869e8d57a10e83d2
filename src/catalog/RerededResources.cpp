#include "catalog/RerededResources.hpp"

#include "catalog/ModelFolderLayouts.hpp"

namespace zandrel {

std::vector<std::filesystem::path> RerededResources::validate(const std::filesystem::path& rootURL) {
    const std::filesystem::path folder = ModelFolderLayouts::checkpointFolder(rootURL);
    auto missing =
        ModelFolderLayouts::missingFiles({"config.json", "tokenizer.json", "tokenizer_config.json"}, folder);
    const auto weights = ModelFolderLayouts::missingWeightPaths(folder);
    missing.insert(missing.end(), weights.begin(), weights.end());
    return missing;
}

}  // namespace zandrel
